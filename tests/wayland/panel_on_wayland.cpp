// The panel on a Wayland compositor (run by tests/e2e/panel_on_wayland.sh
// with QT_QPA_PLATFORM=wayland): a click sends its code, and the beep goes
// through the desktop's sound theme, Wayland having no bell.
#include "support/captured_stderr.h"
#include "support/panel_fixture.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QtTest>

using namespace zephra;
using zephra::test::PanelFixture;
using Bytes = std::vector<unsigned char>;

class WaylandTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clickSendsAndBeepsThroughTheSoundTheme();
};

void WaylandTest::clickSendsAndBeepsThroughTheSoundTheme()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    PanelFixture panel(std::string("\x01\x00\x01\x00", 4)); // port 1, beep on
    panel.toolkit.soundBeeps = true;
    Form1 &form = panel.open();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QWidget *chop = form.findChild<QPushButton *>(QStringLiteral("CHOP_COM"));
    QVERIFY(chop);
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                      chop->mapTo(&form, chop->rect().center()));
    QVERIFY(panel.settle());

    QCOMPARE(panel.pty.read(1), Bytes {15});
    QCOMPARE(panel.pty.drain(), Bytes {});
    QCOMPARE(panel.toolkit.beeps, 1);
    QCOMPARE(panel.toolkit.lastBeepPath(), QtToolkit::BeepPath::SoundTheme);
    QVERIFY(panel.toolkit.boxes.empty());

    // Here there is no sound device nor server: a hundred beeps more (a held
    // arrow's tenth of a second) say so once at most.
    zephra::test::CapturedStderr errors;
    for (int beep = 0; beep < 100; ++beep)
        panel.toolkit.QtToolkit::beep();
    QVERIFY2(errors.lines().size() <= 1, qPrintable(errors.lines().join('\n')));
}

QTEST_MAIN(WaylandTest)
#include "panel_on_wayland.moc"
