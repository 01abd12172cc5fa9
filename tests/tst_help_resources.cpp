// The pictures the panel shows: the eight arrow keys and the window icon.
#include "resources/pictures.h"

#include <QImage>
#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(zephra::Direction)

namespace {

int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

bool isBlack(const QImage &image, int x, int y)
{
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

// Where the triangle's black mass lies against the middle of its bounding
// box: a triangle has more of it towards its base, away from its point.
QPointF massAgainstMiddle(const QImage &image)
{
    double sumX = 0, sumY = 0;
    int count = 0, left = 32, right = 0, top = 32, bottom = 0;
    for (int y = 2; y < 30; ++y) // inside the key's raised edge
        for (int x = 2; x < 30; ++x)
            if (isBlack(image, x, y)) {
                sumX += x, sumY += y, ++count;
                left = qMin(left, x), right = qMax(right, x);
                top = qMin(top, y), bottom = qMax(bottom, y);
            }
    if (count == 0)
        return {};
    return {sumX / count - (left + right) / 2.0, sumY / count - (top + bottom) / 2.0};
}

int lightness(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y)).lightness();
}

} // namespace

class TestHelpResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arrowKeyPointsItsWay_data();
    void arrowKeyPointsItsWay();
    void windowIconIsAMonitorPicture();
};

void TestHelpResources::arrowKeyPointsItsWay_data()
{
    QTest::addColumn<zephra::Direction>("direction");
    QTest::addColumn<QPoint>("towardsBase"); // from the point to the base
    QTest::newRow("up") << zephra::Direction::Up << QPoint(0, 1);
    QTest::newRow("down") << zephra::Direction::Down << QPoint(0, -1);
    QTest::newRow("left") << zephra::Direction::Left << QPoint(1, 0);
    QTest::newRow("right") << zephra::Direction::Right << QPoint(-1, 0);
}

void TestHelpResources::arrowKeyPointsItsWay()
{
    QFETCH(zephra::Direction, direction);
    QFETCH(QPoint, towardsBase);
    const QImage raised = zephra::arrowPicture(direction, false).toImage();
    const QImage pressed = zephra::arrowPicture(direction, true).toImage();

    for (const QImage *image : {&raised, &pressed}) {
        QCOMPARE(image->size(), QSize(32, 32));
        QVERIFY(colourCount(*image) <= 16);
        const QPointF mass = massAgainstMiddle(*image);
        QVERIFY2(mass.x() * towardsBase.x() + mass.y() * towardsBase.y() > 0.5,
                 "the triangle points the wrong way");
    }
    // Raised: light top-left edge, dark bottom-right; pushed in: the reverse.
    QVERIFY(lightness(raised, 0, 0) > lightness(raised, 31, 31));
    QVERIFY(lightness(pressed, 0, 0) < lightness(pressed, 31, 31));
}

void TestHelpResources::windowIconIsAMonitorPicture()
{
    const QImage icon = zephra::monitorPicture().toImage();
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(colourCount(icon) <= 16);
}

QTEST_MAIN(TestHelpResources)
#include "tst_help_resources.moc"
