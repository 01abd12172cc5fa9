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

#include <algorithm>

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

QByteArray rawBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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

// The names of the windows the display shows, for a failure's message.
QByteArray windowNames(const QString &display)
{
    QByteArray names;
    const QByteArray ids = xdotool(display,
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), QStringLiteral(".")})
                               .value_or(QByteArray());
    for (const QByteArray &id : ids.split('\n')) {
        if (!id.isEmpty())
            names += xdotool(display, {QStringLiteral("getwindowname"), QString::fromLatin1(id)})
                         .value_or("?")
                         .trimmed()
                + "; ";
    }
    return names.isEmpty() ? QByteArray("none") : names;
}

// Where the middle of an arrow key lies in the panel window, whose panel
// starts under the menu bar.
QPoint middleOf(const ArrowKey &key, int windowHeight)
{
    const int menuBar = windowHeight - FORM_RECT.height / TWIPS_PER_PIXEL;
    const auto frame = std::find_if(frames().begin(), frames().end(),
                                    [&key](const Frame &each) { return each.group == key.group; });
    const Twips &group = frame->rect;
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

// The real program on a configuration folder of its own, whose COM1: is a
// pseudo-terminal of the test's. A check that failed halfway leaves neither
// the program running nor the mouse button of the shared display down.
struct PanelRun
{
    Pty pty;
    QTemporaryDir home;
    QString config = home.path() + QStringLiteral("/config/zephra");
    QString display; // empty: the offscreen platform
    QProcess process;

    ~PanelRun()
    {
        if (!display.isEmpty())
            xdotool(display, {QStringLiteral("mouseup"), QStringLiteral("1")});
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QString settingsFile() const { return config + QStringLiteral("/ZEPHRA.SET"); }

    void put(const char *name, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(config));
        QFile file(config + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    void start()
    {
        put("ports.conf", "COM1 = " + QByteArray::fromStdString(pty.devicePath()) + "\n");
        const QString runtime = home.path() + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!display.isEmpty()) {
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        process.setProcessEnvironment(environment);
        // As started from a terminal: whatever this test runner ignores, the
        // program gets the signals' default actions.
        process.setChildProcessModifier([] {
            for (const int each : {SIGTERM, SIGHUP, SIGINT})
                std::signal(each, SIG_DFL);
        });
        process.start(QStringLiteral(ZEPHRA_PATH), {});
        QVERIFY(process.waitForStarted());
    }

    // Sends the signal and reads the line, as an instrument would, until the
    // program has ended (20 s at most); returns what arrived meanwhile.
    Bytes endBy(int signal)
    {
        if (::kill(static_cast<pid_t>(process.processId()), signal) != 0)
            return {};
        Bytes received;
        for (int waited = 0; process.state() != QProcess::NotRunning && waited < 400; ++waited) {
            const Bytes more = pty.read(SIZE_MAX, std::chrono::milliseconds(50));
            received.insert(received.end(), more.begin(), more.end());
            process.waitForFinished(0);
        }
        const Bytes rest = pty.drain();
        received.insert(received.end(), rest.begin(), rest.end());
        return received;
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
    void cleanup();
    void signalDuringAHoldEndsThePanelCleanly_data();
    void signalDuringAHoldEndsThePanelCleanly();
    void signalWhileAStartUpBoxWaitsEndsThePanel();

private:
    void startDisplay();

    QProcess xvfb_;
    QString display_;
};

void SignalsTest::startDisplay()
{
    if (!display_.isEmpty())
        return;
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

// Each row gets a display of its own: nothing one panel left in the server
// (a grab, a focus, a held button) meets the next.
void SignalsTest::cleanup()
{
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }
    display_.clear();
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
    startDisplay();
    PanelRun run;
    run.display = display_;
    run.put("ZEPHRA.SET", SETTINGS);
    run.start();

    const QByteArray window = panelWindow(display_);
    QVERIFY2(
        !window.isEmpty(),
        qPrintable(QStringLiteral("the panel window did not appear; the program is %1: %2; the "
                                  "display shows: %3")
                       .arg(run.process.state() == QProcess::Running ? QStringLiteral("running")
                                                                     : QStringLiteral("gone"))
                       .arg(QString::fromLocal8Bit(run.process.readAllStandardError()))
                       .arg(QString::fromLocal8Bit(windowNames(display_)))));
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
    Bytes received = run.pty.read(20, std::chrono::seconds(20));
    QVERIFY2(received.size() >= 20, "the held arrow did not repeat");

    const Bytes more = run.endBy(signal);
    received.insert(received.end(), more.begin(), more.end());

    // Ended by the very signal, as the parent (a shell, a service manager)
    // expects, and after its closing command, as at any close.
    QCOMPARE(run.process.state(), QProcess::NotRunning);
    QCOMPARE(run.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(run.process.exitCode(), signal);
    expectLineFree(run.pty.devicePath());
    QCOMPARE(int(received.back()), int(CLOSE_CODE));
    received.pop_back();
    QCOMPARE(std::count(received.begin(), received.end(), shiftUp().repeatCode),
             std::ptrdiff_t(received.size()));
    QCOMPARE(rawBytes(run.settingsFile()), SETTINGS);
    const QByteArray errors = run.process.readAllStandardError();
    QVERIFY2(!errors.contains("zephra:"), errors.constData());
}

// No port stored: a box asks for one and waits for a user who may not be
// there. The signal still ends the program; what a box would have said goes
// to standard error (here the closing command, which has no port to go to).
void SignalsTest::signalWhileAStartUpBoxWaitsEndsThePanel()
{
    PanelRun run;
    run.start();
    // The settings file is made just before the box opens.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.settingsFile()), 20000);

    const Bytes received = run.endBy(SIGTERM);

    QCOMPARE(run.process.state(), QProcess::NotRunning);
    QCOMPARE(run.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(run.process.exitCode(), int(SIGTERM));
    QCOMPARE(received, Bytes {});
    const QByteArray errors = run.process.readAllStandardError();
    QVERIFY2(errors.contains("zephra: SERIAL PORT ERROR: CAN'T OPEN SPECIFIED PORT"),
             errors.constData());
    QCOMPARE(rawBytes(run.settingsFile()), QByteArray());
}

QTEST_GUILESS_MAIN(SignalsTest)
#include "tst_signals.moc"
