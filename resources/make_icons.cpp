// Draws the launcher icons from the window icon, at build time: a PNG for
// each size in hicolor/<n>x<n>/apps and an SVG of the same pixels in
// hicolor/scalable/apps.
// usage: zephra-make-icons OUTPUT-FOLDER ICON-NAME

#include "resources/icon_sizes.h"
#include "resources/pictures.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdio>

namespace {

using zephra::ICON_ORIGINAL_SIZE;

// Writes #rrggbb and drops the alpha, which is why svgOf() calls it for opaque pixels only.
QString colourName(QRgb pixel)
{
    return QColor(pixel).name(QColor::HexRgb);
}

// One rectangle per run of equal pixels in a row; transparent pixels are left out.
QString svgOf(const QImage &image)
{
    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << image.width() << "\" height=\""
        << image.height() << "\" viewBox=\"0 0 " << image.width() << ' ' << image.height()
        << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width();) {
            const QRgb pixel = image.pixel(x, y);
            int end = x + 1;
            // Joins equal neighbours: a row of 3 black and 5 white pixels gives two rectangles, of
            // width 3 at x 0 and width 5 at x 3.
            while (end < image.width() && image.pixel(end, y) == pixel)
                ++end;
            // Only fully opaque runs are drawn. Fully transparent ones leave a gap, and a partly
            // transparent run is reported once, at its first pixel, and left out without making
            // the program fail.
            if (qAlpha(pixel) == 255)
                out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
                    << "\" height=\"1\" fill=\"" << colourName(pixel) << "\"/>\n";
            else if (qAlpha(pixel) != 0)
                std::fprintf(stderr, "zephra-make-icons: half-transparent pixel at %d,%d\n", x, y);
            x = end;
        }
    }
    out << "</svg>\n";
    return svg;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Opening truncates an existing file, and a write that takes fewer bytes than given counts as
    // a failure too.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    std::fprintf(stderr, "zephra-make-icons: cannot write %s\n", qPrintable(path));
    return false;
}

QString appsFolder(const QString &output, const QString &size)
{
    const QString folder = output + QStringLiteral("/hicolor/") + size + QStringLiteral("/apps");
    // Creates missing parent folders as well and accepts a folder that is already there.
    QDir().mkpath(folder);
    return folder;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zephra-make-icons OUTPUT-FOLDER ICON-NAME\n");
        return 2;
    }
    const QString output = QFile::decodeName(argv[1]);
    const QString name = QFile::decodeName(argv[2]);
    // A failed file clears this but does not stop the loop, so one run reports every size that
    // cannot be written.
    bool written = true;
    for (int size : zephra::ICON_SIZES) {
        const QString folder = appsFolder(output, QStringLiteral("%1x%1").arg(size));
        const QImage image = zephra::monitorImage(size);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (image.isNull() || !image.save(path, "PNG")) {
            std::fprintf(stderr, "zephra-make-icons: cannot write %s\n", qPrintable(path));
            written = false;
        }
    }
    const QString scalable = appsFolder(output, QStringLiteral("scalable"));
    // writeFile() stands left of && so that the SVG is tried even after a PNG failed. It is made
    // from the unscaled picture, one SVG unit per original pixel.
    written = writeFile(scalable + QLatin1Char('/') + name + QStringLiteral(".svg"),
                        svgOf(zephra::monitorImage(ICON_ORIGINAL_SIZE)).toUtf8())
        && written;
    return written ? 0 : 1;
}
