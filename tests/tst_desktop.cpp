// The panel on other desktops: readable colours under a dark palette, boxes
// wide enough for their titles with a plain OK button, the beep's way out,
// and the arrow pictures as drawn.
#include "layout/contrast.h"
#include "resources/pictures.h"
#include "support/panel_fixture.h"
#include "ui/layout/qt_colour.h"
#include "ui/panel/arrow_button.h"
#include "ui/panel/qt_toolkit.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QtTest>

using namespace zephra;
using zephra::test::PanelFixture;

namespace {

// The tests take cyan as the ground that captions and labels are drawn on.
const Rgb CYAN {0, 255, 255};
const Rgb BLACK {0, 0, 0};
const Rgb WHITE {255, 255, 255};
const Rgb GREEN {0, 128, 0};

// The constructor derives a whole palette from one colour. The roles set afterwards are the ones
// the tests depend on, so their text and base are exactly the colours given and not derived
// shades.
QPalette desktopPalette(const QColor &window, const QColor &text, const QColor &base)
{
    QPalette palette(window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    return palette;
}

// The application palette for one test, put back afterwards.
struct DesktopColours
{
    // Initialised before the constructor's body runs, so it holds the old palette by the time the
    // new one is set.
    QPalette before = QApplication::palette();
    explicit DesktopColours(const QPalette &palette)
    {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents(); // windows hear of it through their event queue
    }
    ~DesktopColours() { QApplication::setPalette(before); }
};

// The text colour as rendered: the pixel that stands out most from the
// background within `area`.
Rgb mostContrasting(const QImage &image, const QRect &area, Rgb background)
{
    // Starts from the background, which has a ratio of 1 with itself. An area without text
    // therefore gives back the background, and the callers' contrast checks fail on it.
    Rgb best = background;
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence `<=`.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const Rgb pixel = rgbOf(image.pixelColor(x, y));
            // Smoothed edges mix the text with its background and so stand out less than a solid
            // stroke, which is why the winner is the text colour itself. The ratio ignores which
            // of the two is lighter, so this works for light and dark text.
            if (contrastRatio(pixel, background) > contrastRatio(best, background))
                best = pixel;
        }
    return best;
}

// Asks the style where the title goes, by filling in the option much as the box does for its own
// painting. The rectangle is in the box's coordinates, the same as those of its grabbed image.
QRect captionArea(QGroupBox *box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                        box);
}

// A style whose dialog buttons carry icons, as some desktops' styles do.
class IconButtonsStyle : public QProxyStyle
{
public:
    // A named base style gives the same boxes whatever style the desktop would choose.
    IconButtonsStyle()
        : QProxyStyle(QStringLiteral("Fusion"))
    { }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        // Only this hint is changed; the rest go to the base style. Any value but 0 means yes.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

// Lets Rgb be used as a column type by addColumn() and QFETCH. The macro belongs outside any
// namespace and ahead of the first use.
Q_DECLARE_METATYPE(zephra::Rgb)

class DesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void contrastOfColours_data();
    void contrastOfColours();
    void textColourOnCyan_data();
    void textColourOnCyan();
    void captionsAndLabelsReadOnCyan_data();
    void captionsAndLabelsReadOnCyan();
    void helpTextStaysGreenAndReadable_data();
    void helpTextStaysGreenAndReadable();
    void boxIsWideEnoughForItsTitleWithPlainOk_data();
    void boxIsWideEnoughForItsTitleWithPlainOk();
    void beepUsesThePlatformBellOffWayland();
    void arrowPictureAtOneToOneIsTheArt();
};

void DesktopTest::contrastOfColours_data()
{
    QTest::addColumn<Rgb>("first");
    QTest::addColumn<Rgb>("second");
    QTest::addColumn<double>("ratio");
    // The ratio is (lighter + 0.05) / (darker + 0.05) of the relative luminances. White has 1 and
    // black 0, so 1.05 / 0.05 gives 21, the largest there is.
    QTest::addRow("black on white") << BLACK << WHITE << 21.0;
    QTest::addRow("white on black, either order") << WHITE << BLACK << 21.0;
    QTest::addRow("same colour") << CYAN << CYAN << 1.0;
    // Cyan has a luminance of 0.7874, so white gives 1.05 / 0.8374 = 1.254, while black in the
    // next row gives 0.8374 / 0.05 = 16.748.
    QTest::addRow("white on cyan") << WHITE << CYAN << 1.254;
    QTest::addRow("black on cyan") << BLACK << CYAN << 16.748;
    QTest::addRow("green on white") << GREEN << WHITE << 5.137;
    QTest::addRow("green on dark grey") << GREEN << Rgb {53, 53, 53} << 2.388;
    QTest::addRow("navy on cyan") << Rgb {0, 0, 128} << CYAN << 12.768;
}

void DesktopTest::contrastOfColours()
{
    QFETCH(Rgb, first);
    QFETCH(Rgb, second);
    QFETCH(double, ratio);
    // The expected ratios are rounded to three places, so they can't be compared for equality.
    QVERIFY2(std::abs(contrastRatio(first, second) - ratio) < 0.001,
             qPrintable(QString::number(contrastRatio(first, second))));
}

void DesktopTest::textColourOnCyan_data()
{
    QTest::addColumn<Rgb>("system");
    QTest::addColumn<Rgb>("used");
    QTest::addRow("black stays") << BLACK << BLACK;
    QTest::addRow("navy stays") << Rgb {0, 0, 128} << Rgb {0, 0, 128};
    // This row and the next pin the limit from both sides: one step of grey takes the ratio from
    // 4.51 to 4.44, and the colour is given up.
    QTest::addRow("grey 103 reads (4.51:1), stays") << Rgb {103, 103, 103} << Rgb {103, 103, 103};
    QTest::addRow("grey 104 does not (4.44:1)") << Rgb {104, 104, 104} << BLACK;
    QTest::addRow("white of a dark desktop") << WHITE << BLACK;
    QTest::addRow("light grey of a dark desktop") << Rgb {220, 220, 220} << BLACK;
}

void DesktopTest::textColourOnCyan()
{
    QFETCH(Rgb, system);
    QFETCH(Rgb, used);
    // The desktop's colour is used as long as it reads on the ground; otherwise the last argument
    // replaces it outright, with no shade in between. White on cyan has only 1.254:1 and so
    // becomes black.
    QCOMPARE(readableOn(CYAN, system, BLACK), used);
}

void DesktopTest::captionsAndLabelsReadOnCyan_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("changedWhileOpen");
    QTest::addColumn<Rgb>("text");
    const QPalette dark = desktopPalette(QColor(53, 53, 53), Qt::white, QColor(42, 42, 42));
    const QPalette light = desktopPalette(QColor(239, 239, 239), Qt::black, Qt::white);
    // Navy reads on cyan at 12.768:1. Its rows show that the desktop's colour is really used,
    // which black text alone could not tell from a fixed black.
    const QPalette navy = desktopPalette(QColor(239, 239, 239), QColor(0, 0, 128), Qt::white);
    QTest::addRow("dark desktop") << dark << false << BLACK;
    QTest::addRow("turns dark while open") << dark << true << BLACK;
    QTest::addRow("light desktop") << light << false << BLACK;
    QTest::addRow("navy text, kept") << navy << false << Rgb {0, 0, 128};
    QTest::addRow("navy text, set while open") << navy << true << Rgb {0, 0, 128};
}

// Measured on the rendered captions and labels: the strongest text pixel
// against the cyan.
void DesktopTest::captionsAndLabelsReadOnCyan()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, changedWhileOpen);
    QFETCH(Rgb, text);

    // Optional, because the palette is set either before or after the panel opens but has to last
    // to the end of the test. Declared before the panel, it is destroyed after it, so the panel is
    // gone when the old palette returns.
    std::optional<DesktopColours> colours;
    if (!changedWhileOpen)
        colours.emplace(palette);
    PanelFixture panel;
    Form1 &form = panel.open();
    if (changedWhileOpen)
        colours.emplace(palette);

    int measured = 0;
    // The grabbed image includes the widgets inside the box, so only the caption's area is
    // searched.
    for (QGroupBox *box : form.findChildren<QGroupBox *>()) {
        const Rgb ink = mostContrasting(box->grab().toImage(), captionArea(box), CYAN);
        QVERIFY2(contrastRatio(ink, CYAN) >= READABLE_CONTRAST, qPrintable(box->title()));
        // Stricter than the contrast check above: black text would be readable on a navy desktop
        // too, but it is not the colour asked for.
        QVERIFY2(ink == text,
                 qPrintable(QStringLiteral("%1: %2").arg(box->title(), colourOf(ink).name())));
        ++measured;
    }
    for (QLabel *label : form.findChildren<QLabel *>()) {
        // A label holds nothing but its text, so its whole image can be searched.
        const QImage image = label->grab().toImage();
        const Rgb ink = mostContrasting(image, image.rect(), CYAN);
        QVERIFY2(contrastRatio(ink, CYAN) >= READABLE_CONTRAST, qPrintable(label->text()));
        QVERIFY2(ink == text,
                 qPrintable(QStringLiteral("%1: %2").arg(label->text(), colourOf(ink).name())));
        ++measured;
    }
    // Four boxes and twelve labels. Without the count, a search that found no widgets would pass
    // with nothing measured.
    QCOMPARE(measured, 4 + 12);
}

void DesktopTest::helpTextStaysGreenAndReadable_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<Rgb>("ground");
    // The dark base of 42 would leave the green at about 2.8:1, so white takes its place, with
    // 5.137:1.
    QTest::addRow("dark desktop: white ground")
        << desktopPalette(QColor(53, 53, 53), Qt::white, QColor(42, 42, 42)) << WHITE;
    // On this ground the green has about 4.9:1, enough for the desktop's own base to be kept.
    QTest::addRow("light desktop: its own ground")
        << desktopPalette(QColor(239, 239, 239), Qt::black, QColor(250, 250, 240))
        << Rgb {250, 250, 240};
}

void DesktopTest::helpTextStaysGreenAndReadable()
{
    QFETCH(QPalette, palette);
    QFETCH(Rgb, ground);

    // Set before the help window is created, so the window finds the palette in place when it
    // loads.
    DesktopColours colours(palette);
    PanelFixture panel;
    panel.writeFile("ZEPHRA.HLP", "HOLD AN ARROW TO REPEAT ITS COMMAND\n");
    HELP_FORM help;
    QVERIFY(help.Form_Load(panel.configDir() + "/ZEPHRA.HLP"));
    help.show();
    // The pictures are taken from a window that is on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&help));

    auto *text = help.findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
    QVERIFY(text);
    const QImage image = text->viewport()->grab().toImage();
    // The one short line of help stays at the top left, so a pixel near the lower right corner
    // shows the bare ground. Grabbing the viewport leaves out the frame and the scroll bars.
    QCOMPARE(rgbOf(image.pixelColor(image.width() - 2, image.height() - 2)), ground);
    const Rgb ink = mostContrasting(image, image.rect(), ground);
    QCOMPARE(ink, GREEN);
    QVERIFY(contrastRatio(ink, ground) >= READABLE_CONTRAST);
}

void DesktopTest::boxIsWideEnoughForItsTitleWithPlainOk_data()
{
    QTest::addColumn<QString>("title");
    for (const char *title : {"WHICH SERIAL PORT?", "SERIAL PORT ERROR", "PORT MAP ERROR",
                              "SETTINGS ERROR", "HELP ERROR"})
        QTest::addRow("%s", title) << title;
}

void DesktopTest::boxIsWideEnoughForItsTitleWithPlainOk()
{
    QFETCH(QString, title);
    const QString before = QApplication::style()->name(); // setStyle() deletes the old one
    // The application takes ownership of the style and deletes it when the next one is set.
    QApplication::setStyle(new IconButtonsStyle);
    // Runs on an early return as well, so a failed check does not leave the icon style to the
    // tests that follow.
    auto restore = qScopeGuard([&] { QApplication::setStyle(before); });

    // The title in a bold title face, beside a window icon and three window
    // buttons, each about as wide as a title bar is high.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // Four squares beside the text, each 8 pixels wider than the font is high: at a height of 20
    // they add 4 * 28 = 112 pixels.
    const int titleWidth = metrics.horizontalAdvance(title) + 4 * (metrics.height() + 8);

    int width = 0, minimumWidth = 0;
    QStringList buttonTexts;
    // Stays false if the timer never finds a box, so the last check can't pass on a box nobody
    // looked at.
    bool iconless = false;
    // messageBox() blocks until the box is closed, so the look inside is queued beforehand and
    // runs from the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        width = box->width();
        minimumWidth = box->minimumWidth();
        iconless = true;
        for (QAbstractButton *button : box->buttons()) {
            buttonTexts << button->text();
            iconless = iconless && button->icon().isNull();
        }
        // Closes the box through its default button. Without the key messageBox() would not
        // return.
        QTest::keyClick(box, Qt::Key_Enter);
    });
    QtToolkit toolkit;
    toolkit.messageBox("THE MESSAGE", title.toStdString(), {});

    // The minimum is what counts: the actual width could be large enough just because of the
    // message, and would then prove nothing about the title.
    QVERIFY2(minimumWidth >= titleWidth,
             qPrintable(QStringLiteral("%1 < %2").arg(minimumWidth).arg(titleWidth)));
    QVERIFY(width >= minimumWidth);
    // The exact text also rules out a second button and a marked shortcut letter such as "&OK".
    QCOMPARE(buttonTexts, QStringList {"OK"});
    QVERIFY(iconless);
}

// Expects a platform other than Wayland. The toolkit notes which way the last beep took, so the
// test needs no sound: None before the first beep, SystemBell after it.
void DesktopTest::beepUsesThePlatformBellOffWayland()
{
    QtToolkit toolkit;
    QCOMPARE(toolkit.lastBeepPath(), QtToolkit::BeepPath::None);
    toolkit.beep();
    QCOMPARE(toolkit.lastBeepPath(), QtToolkit::BeepPath::SystemBell);
}

void DesktopTest::arrowPictureAtOneToOneIsTheArt()
{
    for (Direction direction :
         {Direction::Up, Direction::Down, Direction::Left, Direction::Right}) {
        ArrowButton arrow(direction);
        // One pixel larger each way than the picture, so the 32 by 32 art fits without being
        // scaled. The comparison below leaves out the extra row and column.
        arrow.resize(33, 33);
        // Both sides are brought to one format without transparency, because images in different
        // formats don't compare as equal pixel by pixel.
        const QImage art
            = arrowPicture(direction, false).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = arrow.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(drawn.copy(0, 0, 32, 32), art);
    }
}

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
