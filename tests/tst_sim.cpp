// The virtual instrument, run as the real zephra-sim program: what it logs
// for the bytes a serial program sends it, what it flags, how it stops and
// that it waits without spinning.

#include "link/line_settings_posix.h"
#include "link/mscomm.h"
#include "support/pty.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int WAIT_MS = 5000;

// zephra-sim running in the background, its log read line by line.
class Sim
{
public:
    explicit Sim(const QStringList &arguments = {})
    {
        process.start(QStringLiteral(ZEPHRA_SIM_PATH), arguments);
        if (process.waitForStarted(WAIT_MS))
            devicePath = nextLine();
    }

    ~Sim()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(WAIT_MS);
        }
    }

    // The next line of the log, without its end; empty if none came.
    QString nextLine()
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(WAIT_MS))
                return {};
        }
        return QString::fromUtf8(process.readLine()).chopped(1);
    }

    // Sends the signal and waits for the end; false if it did not end.
    bool stopWith(int signal)
    {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        return process.waitForFinished(WAIT_MS);
    }

    QProcess process;
    QString devicePath;
};

using zephra::LineSettings;

// Sends the bytes the way the panel does: opens the device, locks it, sets
// the line, writes, waits until they are out, clears the exclusive flag and
// closes. Returns false at the first step that fails.
bool sendThroughPort(const QString &device, const QByteArray &bytes,
                     LineSettings line = zephra::INSTRUMENT_LINE)
{
    const int fd
        = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios settings {};
    bool done = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ioctl(fd, TIOCEXCL) == 0
        && ::tcgetattr(fd, &settings) == 0;
    if (done) {
        ::cfmakeraw(&settings);
        settings.c_cflag = (settings.c_cflag & ~(CSTOPB | CRTSCTS)) | CLOCAL | CREAD
            | (line.stopBits == 2 ? CSTOPB : 0);
        ::cfsetspeed(&settings, *zephra::speedOf(line.baud));
        done = ::tcsetattr(fd, TCSANOW, &settings) == 0
            && ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size()
            && ::tcdrain(fd) == 0;
    }
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return done;
}

// CPU time the process has used so far, user and system, in seconds.
double cpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses: state is
    // the first of them, user time the 12th and system time the 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 1; index <= 13 && fields >> field; ++index) {
        if (index >= 12)
            ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time spent over one second of waiting.
double cpuOverOneSecond(qint64 pid)
{
    const double before = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return cpuSeconds(pid) - before;
}

QRegularExpression logLinePattern(int code, const QString &keys)
{
    return QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d +%1  %2($|  !! )")
                                  .arg(code)
                                  .arg(QRegularExpression::escape(keys)));
}

} // namespace

Q_DECLARE_METATYPE(LineSettings)

class TestSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstLineIsTheDevice();
    void logsAndChecksEachByte_data();
    void logsAndChecksEachByte();
    void followsTheSerialLayerAcrossCommands();
    void stopsCleanlyWithASummary_data();
    void stopsCleanlyWithASummary();
    void waitsWithoutSpinning();
    void refusesALinkItCannotMake_data();
    void refusesALinkItCannotMake();
};

void TestSim::firstLineIsTheDevice()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("sim.tty"));
    Sim sim({QStringLiteral("--link"), link});
    QVERIFY(sim.devicePath.startsWith(QStringLiteral("/dev/pts/")));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.devicePath);
    QVERIFY(!zephra::test::isExclusive(link.toStdString())); // anyone may open it
    QVERIFY(sendThroughPort(link, QByteArray(1, 15)));
    QVERIFY(sim.nextLine().contains(logLinePattern(15, QStringLiteral("CHOP"))));
}

void TestSim::logsAndChecksEachByte_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<LineSettings>("line");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("fault"); // empty: not flagged

    const LineSettings good = zephra::INSTRUMENT_LINE;
    const QString none; // not flagged
    const QString notAPanelCode = QStringLiteral("not a panel code");
    const QString noKey = QStringLiteral("(no key)");
    QTest::newRow("CHOP") << 15 << good << QStringLiteral("CHOP") << none;
    QTest::newRow("MAG of WAVEFORM") << 20 << good << QStringLiteral("MAG (WAVEFORM)") << none;
    QTest::newRow("MAG of VECTOR") << 31 << good << QStringLiteral("MAG (VECTOR)") << none;
    QTest::newRow("STORE then a memory key")
        << 72 << good << QStringLiteral("STORE then SIZE, STORE then GRAT up, STORE then GRAT down")
        << none;
    QTest::newRow("highest code, one byte")
        << 134 << good << QStringLiteral("CURSOR left double-click, CURSOR right double-click")
        << none;
    QTest::newRow("window closed") << 70 << good << QStringLiteral("window closed") << none;
    QTest::newRow("19200 baud") << 15 << LineSettings {19200, 'N', 8, 1} << QStringLiteral("CHOP")
                                << QStringLiteral("line 19200,N,8,1, not 9600,N,8,1");
    QTest::newRow("2 stop bits") << 15 << LineSettings {9600, 'N', 8, 2} << QStringLiteral("CHOP")
                                 << QStringLiteral("line 9600,N,8,2, not 9600,N,8,1");
    QTest::newRow("code 0") << 0 << good << noKey << notAPanelCode;
    QTest::newRow("code 200") << 200 << good << noKey << notAPanelCode;
    QTest::newRow("code 3, between keys") << 3 << good << noKey << notAPanelCode;
}

void TestSim::logsAndChecksEachByte()
{
    QFETCH(int, code);
    QFETCH(LineSettings, line);
    QFETCH(QString, keys);
    QFETCH(QString, fault);

    Sim sim;
    QVERIFY(!sim.devicePath.isEmpty());
    QVERIFY(sendThroughPort(sim.devicePath, QByteArray(1, static_cast<char>(code)), line));
    const QString logged = sim.nextLine();
    QVERIFY2(logged.contains(logLinePattern(code, keys)), qPrintable(logged));
    if (fault.isEmpty())
        QVERIFY2(!logged.contains(QStringLiteral("!!")), qPrintable(logged));
    else
        QVERIFY2(logged.endsWith(QStringLiteral("  !! ") + fault), qPrintable(logged));
}

// The panel's own serial layer opens, locks, sets the line, drains and closes
// the port for every command: the simulator holding the device must not
// stand in its way, nor miss a byte, nor leave the device exclusive.
void TestSim::followsTheSerialLayerAcrossCommands()
{
    Sim sim;
    const std::string device = sim.devicePath.toStdString();
    zephra::MSComm port([device](int16_t) { return std::optional<std::string>(device); });
    for (char code : {15, 20, 31, 15}) {
        port.CommPort(1);
        port.Settings(zephra::INSTRUMENT_LINE_SETTINGS);
        port.PortOpen(true);
        port.Output(std::string(1, code));
        port.PortOpen(false);
        const QString logged = sim.nextLine();
        QVERIFY2(logged.contains(QRegularExpression(QStringLiteral(" %1  [^!]+$").arg(int(code)))),
                 qPrintable(logged));
        QVERIFY(!zephra::test::isExclusive(device));
    }
}

void TestSim::stopsCleanlyWithASummary_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("Ctrl-C") << int(SIGINT);
}

void TestSim::stopsCleanlyWithASummary()
{
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("sim.tty"));
    Sim sim({QStringLiteral("--link"), link});
    const struct
    {
        char code;
        LineSettings line;
    } sent[] = {{15, {}}, {char(200), {}}, {31, {}}, {20, {19200, 'N', 8, 1}}, {70, {}}};
    for (const auto &[code, line] : sent) {
        QVERIFY(sendThroughPort(link, QByteArray(1, code), line));
        QVERIFY(!sim.nextLine().isEmpty()); // one at a time: the next one changes the line
    }

    QVERIFY(sim.stopWith(signal));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QCOMPARE(sim.nextLine(), QStringLiteral("zephra-sim: 5 bytes received, 2 flagged"));
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestSim::waitsWithoutSpinning()
{
    Sim sim;
    QVERIFY(!sim.devicePath.isEmpty());
    const double generous = 0.2;
    const double neverOpened = cpuOverOneSecond(sim.process.processId());
    QVERIFY2(neverOpened < generous, qPrintable(QString::number(neverOpened)));
    QCOMPARE(sim.process.state(), QProcess::Running);

    QVERIFY(sendThroughPort(sim.devicePath, QByteArray(1, 15)));
    QVERIFY(!sim.nextLine().isEmpty());
    const double afterAClose = cpuOverOneSecond(sim.process.processId());
    QVERIFY2(afterAClose < generous, qPrintable(QString::number(afterAClose)));
    QCOMPARE(sim.process.state(), QProcess::Running); // waiting, not gone
}

void TestSim::refusesALinkItCannotMake_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder missing") << "missing/sim.tty"
                                    << "its folder does not exist";
    QTest::newRow("a file is there") << "sim.tty"
                                     << "something is already there";
}

void TestSim::refusesALinkItCannotMake()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("sim.tty")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("someone's file\n");
    existing.close();
    const QString link = dir.filePath(name);

    QProcess sim;
    sim.start(QStringLiteral(ZEPHRA_SIM_PATH), {QStringLiteral("--link"), link});
    QVERIFY(sim.waitForFinished(WAIT_MS));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY(sim.exitCode() != 0);
    const QString message = QString::fromUtf8(sim.readAllStandardError());
    QVERIFY2(message.startsWith(
                 QStringLiteral("zephra-sim: cannot make the link %1: %2").arg(link, reason)),
             qPrintable(message));
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // no device to offer
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("someone's file\n"));
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
