// The real program, ended by a signal while an arrow is held down with the
// mouse on a virtual X display: the hold ends, the closing command goes out,
// and the line is left as anyone may use it (neither exclusive nor locked).
#include "panel/key_table.h"
#include "support/pty.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zephra;
using zephra::test::Pty;

namespace {

using Bytes = std::vector<unsigned char>;

const QByteArray SETTINGS = QByteArray::fromHex("01000000"); // COM1:, no beep

// Runs xdotool with the arguments; its output, nullopt on failure.
std::optional<QByteArray> xdotool(const QString &display, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// The panel window's id once it shows (20 s at most); empty if it never does.
QByteArray panelWindow(const QString &display)
{
    for (int tries = 0; tries < 200; ++tries) {
        const QByteArray found
            = xdotool(display,
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QStringLiteral("^ORBECK ZEPHRA$")})
                  .value_or(QByteArray())
                  .trimmed();
        if (!found.isEmpty())
            return found.split('\n').value(0);
        QThread::msleep(100);
    }
    return {};
}

// Where the middle of an arrow key lies in the panel window, whose panel
// starts under the menu bar.
QPoint middleOf(const ArrowKey &key, int windowHeight)
{
    const int menuBar = windowHeight - FORM_RECT.height / TWIPS_PER_PIXEL;
    const Twips &group = frameOf(key.group).rect;
    return {(group.left + key.rect.left + key.rect.width / 2) / TWIPS_PER_PIXEL,
            menuBar + (group.top + key.rect.top + key.rect.height / 2) / TWIPS_PER_PIXEL};
}

const ArrowKey &shiftUp()
{
    for (const ArrowKey &key : arrowKeys())
        if (key.control == "SHIFTUP_COM")
            return key;
    qFatal("no SHIFT up key");
}

// A check that failed halfway leaves neither the panel running nor the
// mouse button of the shared display down.
struct EndAnyway
{
    QProcess &panel;
    QString display;
    ~EndAnyway()
    {
        xdotool(display, {QStringLiteral("mouseup"), QStringLiteral("1")});
        if (panel.state() != QProcess::NotRunning) {
            panel.kill();
            panel.waitForFinished(5000);
        }
    }
};

// Whether another program could take the line now: it opens, is not in
// exclusive mode, and nobody holds a flock on it.
void expectLineFree(const std::string &device)
{
    QVERIFY(!test::isExclusive(device));
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    QVERIFY(!locked);
}

} // namespace

class SignalsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void signalDuringAHoldEndsThePanelCleanly_data();
    void signalDuringAHoldEndsThePanelCleanly();

private:
    QProcess xvfb_;
    QString display_;
};

void SignalsTest::initTestCase()
{
    for (const char *tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("Xvfb and xdotool are needed to hold an arrow in the real program");
    // Xvfb picks a free display and writes its number to the given descriptor.
    xvfb_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")});
    QVERIFY(xvfb_.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(xvfb_.canReadLine() || xvfb_.state() != QProcess::Running, 20000);
    display_ = QLatin1Char(':') + QString::fromLatin1(xvfb_.readLine().trimmed());
    QVERIFY2(display_.size() > 1, xvfb_.readAllStandardError().constData());
}

void SignalsTest::cleanupTestCase()
{
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }
}

void SignalsTest::signalDuringAHoldEndsThePanelCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (kill, shutdown)") << int(SIGTERM);
    QTest::newRow("SIGHUP (the terminal closes)") << int(SIGHUP);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
}

void SignalsTest::signalDuringAHoldEndsThePanelCleanly()
{
    QFETCH(int, signal);
    Pty pty;
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/config/zephra");
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(config) && QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile map(config + QStringLiteral("/ports.conf"));
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write("COM1 = " + QByteArray::fromStdString(pty.devicePath()) + "\n");
    map.close();
    QFile settings(config + QStringLiteral("/ZEPHRA.SET"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(SETTINGS);
    settings.close();

    QProcess panel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // the real display
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    panel.setProcessEnvironment(environment);
    // As started from a terminal: whatever this test runner ignores, the
    // panel gets the signals' default actions.
    panel.setChildProcessModifier([] {
        for (const int each : {SIGTERM, SIGHUP, SIGINT})
            std::signal(each, SIG_DFL);
    });
    panel.start(QStringLiteral(ZEPHRA_PATH), {});
    QVERIFY(panel.waitForStarted());
    const EndAnyway ending {panel, display_};

    const QByteArray window = panelWindow(display_);
    QVERIFY2(!window.isEmpty(), "the panel window did not appear");
    const QByteArray geometry = xdotool(display_,
                                        {QStringLiteral("getwindowgeometry"),
                                         QStringLiteral("--shell"), QString::fromLatin1(window)})
                                    .value_or(QByteArray());
    const int height = QRegularExpression(QStringLiteral("HEIGHT=(\\d+)"))
                           .match(QString::fromLatin1(geometry))
                           .captured(1)
                           .toInt();
    QVERIFY2(height > FORM_RECT.height / TWIPS_PER_PIXEL, geometry.constData());

    // Pressed and never released: the arrow repeats its code.
    const QPoint at = middleOf(shiftUp(), height);
    QVERIFY(xdotool(display_,
                    {QStringLiteral("mousemove"), QStringLiteral("--window"),
                     QString::fromLatin1(window), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("mousedown"), QStringLiteral("1")}));
    Bytes received = pty.read(20, std::chrono::seconds(20));
    QVERIFY2(received.size() >= 20, "the held arrow did not repeat");

    QCOMPARE(::kill(static_cast<pid_t>(panel.processId()), signal), 0);
    // The other end is read all along, as an instrument would.
    for (int waited = 0; panel.state() != QProcess::NotRunning && waited < 200; ++waited) {
        const Bytes more = pty.read(SIZE_MAX, std::chrono::milliseconds(50));
        received.insert(received.end(), more.begin(), more.end());
        panel.waitForFinished(0);
    }
    QCOMPARE(panel.state(), QProcess::NotRunning);
    const Bytes rest = pty.drain();
    received.insert(received.end(), rest.begin(), rest.end());

    // Ended by the very signal, as the parent (a shell, a service manager)
    // expects, and after its closing command, as at any close.
    QCOMPARE(panel.exitStatus(), QProcess::CrashExit);
    QCOMPARE(panel.exitCode(), signal);
    QCOMPARE(int(received.back()), int(CLOSE_CODE));
    received.pop_back();
    QCOMPARE(std::count(received.begin(), received.end(), shiftUp().repeatCode),
             std::ptrdiff_t(received.size()));
    expectLineFree(pty.devicePath());
    QCOMPARE(settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray(), SETTINGS);
    const QByteArray errors = panel.readAllStandardError();
    QVERIFY2(!errors.contains("zephra:"), errors.constData());
}

QTEST_GUILESS_MAIN(SignalsTest)
#include "tst_signals.moc"
