// The arrow pictures on a screen scaled by 1.5 (this test runs with
// QT_SCALE_FACTOR=1.5): drawn from the same art with whole screen pixels,
// never blended into soft colours, also by a painter that smooths scaled
// pictures (as some styles and platforms paint).
#include "panel/key_table.h"
#include "resources/pictures.h"
#include "support/panel_fixture.h"

#include <QAbstractButton>
#include <QPainter>
#include <QSet>
#include <QtTest>

using namespace zephra;
using zephra::test::PanelFixture;

class ScaledPicturesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void arrowsStayCrisp_data();
    void arrowsStayCrisp();
};

void ScaledPicturesTest::arrowsStayCrisp_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("smoothing"); // a painter that smooths scaled pictures
    for (const ArrowKey &key : arrowKeys()) {
        for (bool pressed : {false, true}) {
            for (bool smoothing : {false, true}) {
                QTest::addRow("%s%s%s", key.control.data(), pressed ? ", pressed" : "",
                              smoothing ? ", smoothing" : "")
                    << QString::fromLatin1(key.control.data(), key.control.size())
                    << int(key.direction) << pressed << smoothing;
            }
        }
    }
}

void ScaledPicturesTest::arrowsStayCrisp()
{
    QFETCH(QString, control);
    QFETCH(int, direction);
    QFETCH(bool, pressed);
    QFETCH(bool, smoothing);

    PanelFixture panel;
    Form1 &form = panel.open();
    auto *arrow = form.findChild<QAbstractButton *>(control);
    QVERIFY(arrow);
    QCOMPARE(arrow->devicePixelRatioF(), 1.5);
    arrow->setDown(pressed);

    const QImage art = arrowPicture(Direction(direction), pressed)
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> artColours;
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x)
            artColours.insert(art.pixel(x, y));
    QVERIFY(artColours.size() <= 16);

    QImage drawn = arrow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (smoothing) {
        drawn = QImage(drawn.size(), QImage::Format_RGB32);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(1.5, 1.5);
        arrow->render(&painter, {}, {}, QWidget::DrawChildren);
    }
    QImage picture = drawn.copy(0, 0, 48, 48);
    picture.setDevicePixelRatio(1.0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            QVERIFY2(artColours.contains(picture.pixel(x, y)),
                     qPrintable(QStringLiteral("blended colour at %1, %2").arg(x).arg(y)));
    // Each pixel of the art as a block of whole screen pixels.
    QCOMPARE(picture, art.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    arrow->setDown(false);
}

QTEST_MAIN(ScaledPicturesTest)
#include "tst_scaled_pictures.moc"
