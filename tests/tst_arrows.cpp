// The arrow keys held (with the mouse or the hold key), released and
// double-clicked on the real panel: the repeat loop that pumps events inside
// the press, everything that can run inside that loop, and the ways out of it.
#include "support/arrows.h"
#include "support/mouse_panel.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace zephra;
using zephra::test::allAre;
using zephra::test::Arrow;
using zephra::test::ARROWS;
using zephra::test::Bytes;
using zephra::test::MousePanel;

namespace {

const test::RecordingToolkit::Box SERIAL_ERROR {"CAN'T OPEN SPECIFIED PORT", "SERIAL PORT ERROR"};

long countOf(const Bytes &bytes, int code)
{
    return std::count(bytes.begin(), bytes.end(), static_cast<unsigned char>(code));
}

using Clock = std::chrono::steady_clock;

// Reads the controlling side of the terminal on a thread of its own.
class LineReader
{
public:
    explicit LineReader(int controller)
        : reader_([this, controller] { read(controller); })
    { }
    ~LineReader() { stop(); }

    // Waits until `byte` has arrived, then for a quiet line, and stops.
    void waitFor(unsigned char byte)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!seen(byte) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop();
    }

    // Only looked at once waitFor() has returned.
    Bytes bytes;

private:
    bool seen(unsigned char byte)
    {
        std::lock_guard lock(mutex_);
        return std::find(bytes.begin(), bytes.end(), byte) != bytes.end();
    }

    void stop()
    {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
    }

    void read(int controller)
    {
        while (!stop_) {
            pollfd ready {controller, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            unsigned char buffer[256];
            const ssize_t got = ::read(controller, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            std::lock_guard lock(mutex_);
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    }

    std::atomic<bool> stop_ {false};
    std::mutex mutex_;
    std::thread reader_;
};

} // namespace

class ArrowsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void holdingRepeatsUntilRelease_data();
    void holdingRepeatsUntilRelease();
    void holdingKeepsTheLinePace();
    void doubleClickSendsItsCodeAndBeeps_data();
    void doubleClickSendsItsCodeAndBeeps();
    void gratArrowStoresAndRecallsOnce_data();
    void gratArrowStoresAndRecallsOnce();
    void keysClickedWhileHeldGoBetweenRepeats_data();
    void keysClickedWhileHeldGoBetweenRepeats();
    void closingWhileHeldEndsTheLoop_data();
    void closingWhileHeldEndsTheLoop();
    void failingPortEndsTheLoop_data();
    void failingPortEndsTheLoop();
    void programEndsWhenClosedWhileHeld();
};

void ArrowsTest::holdingRepeatsUntilRelease_data()
{
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("byKey"); // the hold key on the focused arrow, or the mouse
    for (const bool byKey : {false, true})
        for (const Arrow &arrow : ARROWS)
            QTest::addRow("%s, %s", arrow.name, byKey ? "hold key" : "mouse")
                << arrow.control << arrow.repeat << byKey;
}

void ArrowsTest::holdingRepeatsUntilRelease()
{
    QFETCH(QString, arrow);
    QFETCH(int, code);
    QFETCH(bool, byKey);
    const QByteArray control = arrow.toLatin1();

    MousePanel panel;
    if (byKey) {
        panel.key(control)->setFocus(Qt::TabFocusReason);
        panel.whenBytes(5, [&] { panel.keyUp(); });
        panel.keyDown();
        QVERIFY(panel.waitHoldOver());
    } else {
        panel.whenBytes(5, [&] { panel.release(control); });
        panel.press(control); // returns once the hold is over
    }

    const Bytes sent = panel.bytes();
    QVERIFY2(sent.size() >= 5, "the code goes out again and again");
    QVERIFY(allAre(sent, code));
    QCOMPARE(panel.bytes(), sent); // the stream has stopped
    QVERIFY(!panel.key(control)->property("down").toBool());
    if (byKey)
        QCOMPARE(panel.focusName(), arrow);
    QVERIFY(panel.toolkit.boxes.empty());
}

// A hold of about a second repeats, never faster than one repetition per
// character time of a 9600-baud line (the first at the press, the k-th due
// k character times later), and sends nothing after the release: a marker
// byte written to the line once the release is handled and the line has
// done what was due by then comes after every repetition. How close the
// count comes to the clock on a quiet machine is bench/'s to measure ("held
// arrow, rate"): here it runs beside other tests.
void ArrowsTest::holdingKeepsTheLinePace()
{
    constexpr unsigned char MARKER = 0xFF;
    constexpr std::chrono::duration<double> CHARACTER {10 / 9600.0};
    MousePanel panel;
    panel.stopReading();
    const int marker = ::open(panel.pty.devicePath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    QVERIFY(marker >= 0);
    LineReader line(panel.pty.controller());

    std::chrono::duration<double> held {};
    const auto pressed = Clock::now();
    QTimer::singleShot(1000, Qt::PreciseTimer, [&] {
        panel.release("SHIFTUP_COM");
        held = Clock::now() - pressed; // from before the press to after the release
    });
    panel.press("SHIFTUP_COM"); // returns once the line is done with the hold
    (void)!::write(marker, &MARKER, 1);
    line.waitFor(MARKER);
    ::close(marker);

    QVERIFY(!line.bytes.empty());
    QCOMPARE(line.bytes.back(), MARKER);
    const Bytes repeats(line.bytes.begin(), line.bytes.end() - 1);
    QVERIFY(allAre(repeats, 110));
    const double mostDue = std::floor(held / CHARACTER) + 1;
    const QString figures = QString("%1 repetitions in %2 s, at most %3 due")
                                .arg(repeats.size())
                                .arg(held.count())
                                .arg(mostDue);
    QVERIFY2(repeats.size() >= 2, qPrintable(figures)); // it repeats while held
    QVERIFY2(double(repeats.size()) <= mostDue, qPrintable(figures));
    QVERIFY(panel.toolkit.boxes.empty());
}

void ArrowsTest::doubleClickSendsItsCodeAndBeeps_data()
{
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("doubleClick");
    QTest::addColumn<bool>("beepTicked");
    QTest::addColumn<int>("repeatsFirst");
    for (const Arrow &arrow : ARROWS) {
        QTest::addRow("%s, beep off, quick", arrow.name)
            << arrow.control << arrow.repeat << arrow.doubleClick << false << 0;
        QTest::addRow("%s, beep on, slow", arrow.name)
            << arrow.control << arrow.repeat << arrow.doubleClick << true << 3;
    }
    QTest::addRow("CURSOR left, beep off, slow") << "CUR_LEFT_COM" << 132 << 134 << false << 3;
    QTest::addRow("CURSOR right, beep on, quick") << "CUR_RIGHT_COM" << 130 << 134 << true << 0;
}

// Press, release, double-click, release: the first press repeats until its
// release, then the double-click code goes out once with a beep of its own.
void ArrowsTest::doubleClickSendsItsCodeAndBeeps()
{
    QFETCH(QString, arrow);
    QFETCH(int, repeat);
    QFETCH(int, doubleClick);
    QFETCH(bool, beepTicked);
    QFETCH(int, repeatsFirst);
    const QByteArray control = arrow.toLatin1();

    MousePanel panel(beepTicked);
    panel.whenBytes(size_t(repeatsFirst), [&] { panel.finishDoubleClick(control); });
    panel.press(control);

    const Bytes sent = panel.bytes(1);
    QVERIFY(!sent.empty());
    QCOMPARE(int(sent.back()), doubleClick);
    QVERIFY(allAre(Bytes(sent.begin(), sent.end() - 1), repeat));
    QVERIFY(sent.size() > size_t(repeatsFirst));

    // One beep per good send when ticked, and the double-click's own beep.
    const int sendBeeps = beepTicked ? int(sent.size()) : 0;
    QCOMPARE(panel.toolkit.beeps, sendBeeps + 1);
    QVERIFY(panel.toolkit.boxes.empty());
    QVERIFY(!panel.key(control)->property("down").toBool());
}

void ArrowsTest::gratArrowStoresAndRecallsOnce_data()
{
    QTest::addColumn<QString>("modifier");
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<int>("memoryCode");
    QTest::addColumn<int>("repeat");
    QTest::addRow("STORE, GRAT down") << "STO_COM"
                                      << "GRAT_DWN_COM" << 72 << 102;
    QTest::addRow("STORE, GRAT up") << "STO_COM"
                                    << "GRAT_UP_COM" << 72 << 100;
    QTest::addRow("R'CALL, GRAT up") << "RECALL_COM"
                                     << "GRAT_UP_COM" << 82 << 100;
    QTest::addRow("R'CALL, GRAT down") << "RECALL_COM"
                                       << "GRAT_DWN_COM" << 82 << 102;
}

// With a modifier armed the GRAT press sends the memory code once and
// returns while the button is still down; the modifier is then used up.
void ArrowsTest::gratArrowStoresAndRecallsOnce()
{
    QFETCH(QString, modifier);
    QFETCH(QString, arrow);
    QFETCH(int, memoryCode);
    QFETCH(int, repeat);
    const QByteArray control = arrow.toLatin1();

    MousePanel panel;
    panel.click(modifier.toLatin1());
    panel.whenBytes(3, [&] { panel.release(control); }); // ends a loop that should not run
    panel.press(control);
    QCOMPARE(panel.bytes(1), (Bytes {static_cast<unsigned char>(memoryCode)}));
    panel.cancelPending();
    panel.release(control);
    QCOMPARE(panel.bytes(), (Bytes {static_cast<unsigned char>(memoryCode)}));

    panel.whenBytes(5, [&] { panel.release(control); });
    panel.press(control);
    const Bytes sent = panel.bytes();
    QCOMPARE(int(sent.front()), memoryCode);
    QVERIFY(sent.size() >= 5);
    QVERIFY(allAre(Bytes(sent.begin() + 1, sent.end()), repeat));
}

void ArrowsTest::keysClickedWhileHeldGoBetweenRepeats_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<Bytes>("between");
    QTest::addRow("CHOP") << QStringList {"CHOP_COM"} << Bytes {15};
    QTest::addRow("SIZE") << QStringList {"SIZE_COM"} << Bytes {62};
    QTest::addRow("STORE, SIZE") << QStringList {"STO_COM", "SIZE_COM"} << Bytes {72};
    QTest::addRow("EXT REF three times")
        << QStringList {"EXT_REF_COM", "EXT_REF_COM", "EXT_REF_COM"} << Bytes {90, 90, 91};
}

// Keys reached from the keyboard while an arrow is held run inside the loop
// and put their codes between two repetitions.
void ArrowsTest::keysClickedWhileHeldGoBetweenRepeats()
{
    QFETCH(QStringList, clicks);
    QFETCH(Bytes, between);

    MousePanel panel;
    panel.whenBytes(2, [&] {
        for (const QString &control : clicks)
            panel.keyClick(control.toLatin1());
        // Their bytes are queued behind what the hold has due: three
        // repetitions after the last of them.
        panel.whenAfter(between.back(), 3, [&] { panel.release("SHIFTUP_COM"); });
    });
    panel.press("SHIFTUP_COM");

    const Bytes sent = panel.bytes();
    const auto first = std::find_if(sent.begin(), sent.end(), [](auto b) { return b != 110; });
    const auto last = std::find_if(sent.rbegin(), sent.rend(), [](auto b) { return b != 110; });
    QVERIFY(first - sent.begin() >= 2);
    QVERIFY(last - sent.rbegin() >= 1);
    QCOMPARE(Bytes(first, last.base()), between);
}

void ArrowsTest::closingWhileHeldEndsTheLoop_data()
{
    QTest::addColumn<bool>("otherWindowOpen");
    QTest::addRow("panel alone") << false;
    QTest::addRow("another window open") << true; // the count of open windows stays 1
}

void ArrowsTest::closingWhileHeldEndsTheLoop()
{
    QFETCH(bool, otherWindowOpen);

    MousePanel panel;
    QWidget other;
    other.setVisible(otherWindowOpen);
    panel.form->activateWindow();
    panel.whenBytes(3, [&] {
        panel.form->close();
        // A loop that outlived the window: the user lets go, the test fails.
        panel.whenBytes(panel.received.size() + 20, [&] { panel.letGoAnywhere(); });
    });
    panel.press("SHIFTUP_COM"); // returns: the loop has ended

    const Bytes sent = panel.bytes();
    QVERIFY(!panel.form->isVisible());
    QCOMPARE(int(sent.back()), 70);
    QCOMPARE(countOf(sent, 70), 1L);
    QCOMPARE(countOf(sent, 110), long(sent.size()) - 1);
    QVERIFY(panel.toolkit.boxes.empty());
}

void ArrowsTest::failingPortEndsTheLoop_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("letGo"); // while the box has the input
    QTest::addRow("port taken, button still held") << "taken" << false;
    QTest::addRow("port taken, let go behind the box") << "taken" << true;
    QTest::addRow("device gone, let go behind the box") << "gone" << true;
    QTest::addRow("key's send fails, let go behind the box") << "key" << true;
}

namespace {

// A program that ignores the hold's claim on the line and writes its own
// lock file over the panel's: the line is taken.
void takeLine(const MousePanel &panel)
{
    std::string name = panel.pty.devicePath().substr(5); // below /dev/
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = panel.dir.path().toStdString() + "/LCK.." + name;
    std::ofstream(path, std::ios::trunc)
        << QByteArray::number(getppid()).rightJustified(10).constData() << "\n";
}

void giveLineBack(const MousePanel &panel)
{
    std::string name = panel.pty.devicePath().substr(5);
    std::replace(name.begin(), name.end(), '/', '_');
    ::unlink((panel.dir.path().toStdString() + "/LCK.." + name).c_str());
}

} // namespace

// One serial error box, then the loop is over: a failed send ends it, and so
// does a release that only the box saw.
void ArrowsTest::failingPortEndsTheLoop()
{
    QFETCH(QString, failure);
    QFETCH(bool, letGo);

    MousePanel panel;
    const char *arrow = "SHIFTDWN_COM";
    QSignalSpy releasesSeen(panel.key(arrow), SIGNAL(MouseUp()));
    panel.toolkit.whileBoxShown = [&] {
        if (panel.toolkit.boxes.size() >= 3)
            panel.release(arrow); // a loop that did not stop: end it, the test fails
        else if (letGo)
            panel.letGoBehindModalWindow();
        if (failure == "key")
            giveLineBack(panel);
    };
    panel.whenBytes(3, [&] {
        if (failure == "gone") {
            panel.pty.closeController();
            return;
        }
        // The hold's claim keeps flock() users out: the line is taken the
        // rude way.
        takeLine(panel);
        if (failure == "key")
            panel.keyClick("CHOP_COM");
    });
    panel.press(arrow);

    QCOMPARE(panel.toolkit.boxes, std::vector {SERIAL_ERROR});
    const Bytes sent = panel.bytes();
    QVERIFY(sent.size() >= 3);
    QVERIFY(allAre(sent, 112));
    QCOMPARE(panel.bytes(), sent);
    QCOMPARE(releasesSeen.count(), 0);
    QCOMPARE(panel.key(arrow)->property("down").toBool(), !letGo);
}

// Closing the panel while an arrow is held lets the program end.
void ArrowsTest::programEndsWhenClosedWhileHeld()
{
    MousePanel panel;
    panel.whenBytes(3, [&] { panel.form->close(); });
    QTimer::singleShot(0, [&] { panel.press("PHASE_CW_COM"); });
    QCOMPARE(QApplication::exec(), 0);

    const Bytes sent = panel.bytes();
    QCOMPARE(int(sent.back()), 70);
    QCOMPARE(countOf(sent, 122), long(sent.size()) - 1);
}

QTEST_MAIN(ArrowsTest)
#include "tst_arrows.moc"
