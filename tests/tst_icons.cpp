// The launcher icons drawn at build time and the window icon: every size
// shows the original 32-pixel picture's pixels, never blended colours, and the
// scalable icon is the same picture.
#include "resources/icon_sizes.h"
#include "resources/pictures.h"
#include "support/panel_fixture.h"

#include <QFile>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

namespace {

using zephra::ICON_ORIGINAL_SIZE;

// The first argument is the directory name under hicolor, either "32x32" style or "scalable", and
// the suffix comes without its dot: "32x32" with "png" ends in hicolor/32x32/apps/, the
// application ID and ".png".
QString iconPath(const QString &size, const char *suffix)
{
    return QStringLiteral(ZEPHRA_ICON_DIR "/hicolor/%1/apps/" ZEPHRA_APP_ID ".%2")
        .arg(size, QLatin1String(suffix));
}

// QImage's comparison also looks at the format, so both sides are brought to the same one first. A
// null image stays null, which the load check below relies on.
QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Built on the first call, when the test application already exists, and kept, because the pixel
// loop asks for it again for every candidate pixel.
const QImage &original()
{
    static const QImage image = argb(zephra::monitorPicture().toImage());
    return image;
}

// Paints the SVG's rectangles; only what make_icons writes is understood.
QImage paintSvg(const QByteArray &svg, QString *error)
{
    // The canvas is as large as the original, so one SVG unit is one pixel and the rectangles need
    // no scaling. Whatever no rectangle covers stays transparent.
    QImage image(ICON_ORIGINAL_SIZE, ICON_ORIGINAL_SIZE, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QXmlStreamReader reader(svg);
    // A parse error also makes atEnd() true, so malformed XML ends the loop and is reported after
    // it.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement
            || reader.name() != QLatin1String("rect"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        // A missing or non-numeric attribute reads as 0; with a zero width or height nothing is
        // painted, and the gap shows up in the picture comparison.
        const QRect rect(a.value(QLatin1String("x")).toInt(), a.value(QLatin1String("y")).toInt(),
                         a.value(QLatin1String("width")).toInt(),
                         a.value(QLatin1String("height")).toInt());
        painter.fillRect(rect, QColor(a.value(QLatin1String("fill")).toString()));
    }
    if (reader.hasError())
        *error = reader.errorString();
    return image;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void launcherIconKeepsTheOriginalPixels_data();
    void launcherIconKeepsTheOriginalPixels();
    void scalableIconIsTheSamePicture();
    void windowOffersEverySizeAndTheOriginalAt32();
};

void TestIcons::launcherIconKeepsTheOriginalPixels_data()
{
    QTest::addColumn<int>("size");
    for (int size : zephra::ICON_SIZES)
        QTest::addRow("%dx%d", size, size) << size;
}

void TestIcons::launcherIconKeepsTheOriginalPixels()
{
    QFETCH(int, size);
    const QString path = iconPath(QStringLiteral("%1x%1").arg(size), "png");
    const QImage icon = argb(QImage(path));
    // A missing or unreadable file loads as a null image; the message then names its path.
    QVERIFY2(!icon.isNull(), qPrintable(path));
    QCOMPARE(icon.size(), QSize(size, size));
    // Each pixel is a pixel of the original from the area it stands for: no
    // smoothing, no shift. A whole multiple repeats each pixel as a square.
    const double scale = double(ICON_ORIGINAL_SIZE) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int left = int(x * scale), top = int(y * scale);
            // The tiny subtraction keeps the area's far edge out. At size 16 the scale is 2, so x
            // = 3 covers columns 6 to 7, not 8; at size 64 it is 0.5, so x = 3 covers column 1
            // alone. It also keeps the last pixel's area at 31, inside the original.
            const int right = std::max(left, int((x + 1) * scale - 1e-9));
            const int bottom = std::max(top, int((y + 1) * scale - 1e-9));
            bool found = false;
            for (int oy = top; oy <= bottom && !found; ++oy)
                for (int ox = left; ox <= right && !found; ++ox)
                    found = original().pixel(ox, oy) == icon.pixel(x, y);
            QVERIFY2(found, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }
}

void TestIcons::scalableIconIsTheSamePicture()
{
    QFile file(iconPath(QStringLiteral("scalable"), "svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    // paintSvg ignores the viewBox, so a wrong one would go unnoticed in the comparison below.
    QVERIFY(svg.contains("viewBox=\"0 0 32 32\""));
    QString error;
    const QImage painted = paintSvg(svg, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(painted, original());
}

void TestIcons::windowOffersEverySizeAndTheOriginalAt32()
{
    zephra::test::PanelFixture fixture;
    const QIcon icon = fixture.open().windowIcon();
    QList<QSize> expected;
    for (int size : zephra::ICON_SIZES)
        expected << QSize(size, size);
    // The lists are compared in order, so the sizes must match ICON_SIZES in sequence as well as
    // in content.
    QCOMPARE(icon.availableSizes(), expected);
    // The ratio of 1.0 asks for exactly 32 device pixels, whatever the screen's scaling.
    QCOMPARE(argb(icon.pixmap(QSize(32, 32), 1.0).toImage()), original());
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
