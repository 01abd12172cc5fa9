#include "resources/pictures.h"

#include "resources/icon_sizes.h"

// The pictures are compiled in: decoding an XPM held in memory needs no
// image plugin look-up, which would cost more than the whole panel.
#include "resources/arrow-down-pressed.xpm"
#include "resources/arrow-down.xpm"
#include "resources/arrow-left-pressed.xpm"
#include "resources/arrow-left.xpm"
#include "resources/arrow-right-pressed.xpm"
#include "resources/arrow-right.xpm"
#include "resources/arrow-up-pressed.xpm"
#include "resources/arrow-up.xpm"
#include "resources/zephra.xpm"

namespace zephra {
namespace {

// The art drawn again at a whole number of screen pixels for each of its own,
// with no blending: a picture smoothed to a fractional scale comes out soft.
QPixmap atRatio(const QPixmap &art, qreal ratio)
{
    const int side = qRound(art.width() * ratio);
    QPixmap picture = QPixmap::fromImage(
        art.toImage().scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    picture.setDevicePixelRatio(qreal(side) / art.width());
    return picture;
}

} // namespace

QPixmap arrowPicture(Direction direction, bool pressed, qreal devicePixelRatio)
{
    static const char *const *const raisedPictures[]
        = {arrow_up, arrow_down, arrow_left, arrow_right};
    static const char *const *const pressedPictures[]
        = {arrow_up_pressed, arrow_down_pressed, arrow_left_pressed, arrow_right_pressed};
    const auto index = static_cast<size_t>(direction);
    const QPixmap art(pressed ? pressedPictures[index] : raisedPictures[index]);
    if (devicePixelRatio == 1.0)
        return art;
    return atRatio(art, devicePixelRatio);
}

QPixmap monitorPicture()
{
    return QPixmap(zephra_monitor);
}

QImage monitorImage(int size)
{
    const QImage original(zephra_monitor);
    if (size == ICON_ORIGINAL_SIZE)
        return original;
    return original.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QIcon monitorIcon()
{
    QIcon icon;
    for (int size : ICON_SIZES)
        icon.addPixmap(size == ICON_ORIGINAL_SIZE ? monitorPicture()
                                                  : QPixmap::fromImage(monitorImage(size)));
    return icon;
}

} // namespace zephra
