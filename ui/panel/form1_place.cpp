// Where the panel opens and its own windows go: fully on a screen, where
// the user left it (in the configuration folder, an instrument's own), and
// the help and PORT DEVICES... windows beside it.
#include "ui/panel/form1.h"

#include "layout/placement.h"
#include "layout/twips.h"
#include "panel/key_table.h"
#include "settings/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace zephra {
namespace {

// How long after showing the panel a frame that the window manager put
// partly off the screen is still moved back: the frame's size is only known
// once the window manager has framed the window.
constexpr int FRAMING_MS = 3000;

// A window manager's frame before it is known: room enough for a title bar
// at any scale, so that the guess errs towards the screen's inside.
const QMargins FRAME_GUESS(8, 40, 8, 8);

Box boxOf(const QRect &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// The screens' usable areas, the primary first.
std::vector<Box> screenAreas()
{
    std::vector<Box> areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.push_back(boxOf(primary->availableGeometry()));
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen != primary)
            areas.push_back(boxOf(screen->availableGeometry()));
    return areas;
}

// A window's frame margins once the window manager has framed it.
QMargins knownFrame(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

// The window manager's frame: as on a window it framed already, else a guess.
QMargins frameGuess(const QWidget *like)
{
    if (const QMargins known = knownFrame(like); !known.isNull())
        return known;
    for (const QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && !window->frameMargins().isNull())
            return window->frameMargins();
    return FRAME_GUESS;
}

bool positionsWindows()
{
    // A Wayland client neither learns nor chooses where its windows are.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

std::string Form1::placePath() const
{
    return configDir_ + "/" + WINDOW_PLACE_FILE_NAME;
}

void Form1::placeOnScreen()
{
    if (!positionsWindows())
        return;
    adjustSize();
    const QMargins frame = frameGuess(this);
    const int width = this->width() + frame.left() + frame.right();
    const int height = this->height() + frame.top() + frame.bottom();
    const Point place = placeFrame(readWindowPlace(placePath()), width, height, screenAreas(),
                                   {px(FORM_RECT.left), px(FORM_RECT.top)});
    move(place.x, place.y); // a window's position is its frame's
    framing_.start();
}

void Form1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (framing_.isValid() && framing_.elapsed() < FRAMING_MS)
        keepOnScreen();
}

// Once framed, a frame that sticks out of the screen it is on comes back
// fully onto it.
void Form1::keepOnScreen()
{
    const Box frame = boxOf(frameGeometry());
    const std::vector<Box> screens = screenAreas();
    if (screens.empty())
        return;
    const Box *most = &screens.front();
    for (const Box &screen : screens)
        if (screen.overlap(frame) > most->overlap(frame))
            most = &screen;
    if (most->contains(frame))
        return;
    const Point inside = fitInto(frame, *most);
    move(inside.x, inside.y);
}

void Form1::savePlace()
{
    framing_.invalidate();
    if (!positionsWindows() || !isVisible())
        return;
    const QPoint place = pos();
    if (!saveWindowPlace(placePath(), {place.x(), place.y()}))
        std::fprintf(stderr, "zephra: %s: the window's place cannot be saved\n",
                     placePath().c_str());
}

void Form1::placeBeside(QWidget *window) const
{
    if (!positionsWindows())
        return;
    window->adjustSize();
    const QMargins frame = frameGuess(this);
    const int width = window->width() + frame.left() + frame.right();
    const int height = window->height() + frame.top() + frame.bottom();
    const QScreen *screen = this->screen();
    const Box area = screen ? boxOf(screen->availableGeometry()) : boxOf(frameGeometry());
    const Point place = besideOwner(boxOf(frameGeometry()), width, height, area);
    window->move(place.x, place.y);
}

} // namespace zephra
