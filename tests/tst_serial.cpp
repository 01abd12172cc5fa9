// The command sender on a real pseudo-terminal: the byte on the line, the
// line settings, the port's state after each command, and every way a port
// can fail.
#include "link/line_settings.h"
#include "link/mscomm_posix.h"
#include "link/send_command.h"
#include "panel/panel_state.h"
#include "support/pty.h"
#include "support/recording_toolkit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zephra;
using zephra::test::Pty;
using zephra::test::RecordingToolkit;

namespace {

using Bytes = std::vector<unsigned char>;

// COM1: is the pseudo-terminal; COM2: names a device that does not exist.
struct Line
{
    Pty pty;
    QTemporaryDir lockDir;
    RecordingToolkit toolkit;
    PanelState state;
    MSComm comm;

    Line()
        : comm(
            [this](int16_t port) -> std::optional<std::string> {
                if (port == 1)
                    return pty.devicePath();
                if (port == 2)
                    return std::string("/dev/zephra-no-such-device");
                return std::nullopt;
            },
            MSComm::Options {{lockDir.path().toStdString()}, std::chrono::milliseconds(300)})
    {
        state.PORT_NUMBER = 1;
    }

    bool send(uint8_t code, int16_t beepChecked = FALSE_VALUE)
    {
        state.COMMAND_CHAR = code;
        return SEND_COMMAND(state, comm, toolkit, beepChecked);
    }

    std::string lockFilePath() const
    {
        std::string name = pty.devicePath().substr(5); // below /dev/
        std::replace(name.begin(), name.end(), '/', '_');
        return lockDir.path().toStdString() + "/LCK.." + name;
    }

    void expectFailure(int descriptorsLeft = 0)
    {
        QCOMPARE(toolkit.boxes.size(), size_t(1));
        QCOMPARE(toolkit.boxes.front().message, std::string("CAN'T OPEN SPECIFIED PORT"));
        QCOMPARE(toolkit.boxes.front().title, std::string("SERIAL PORT ERROR"));
        QCOMPARE(state.PORT_NUMBER, int16_t(27));
        QCOMPARE(toolkit.beeps, 0);
        QCOMPARE(pty.drain(), Bytes {});
        QCOMPARE(test::openDescriptorsOf(pty.devicePath()), descriptorsLeft);
        QVERIFY(!comm.PortOpen());
    }
};

} // namespace

class SerialTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyCodeLeavesAsOneByte_data();
    void everyCodeLeavesAsOneByte();
    void lineIsRaw9600N81WithoutFlowControl();
    void portIsClosedAndNotExclusiveAfterEachCommand();
    void beepFollowsOnlyGoodCommandsWhenTicked_data();
    void beepFollowsOnlyGoodCommandsWhenTicked();
    void failuresShowTheBoxAndSendNothing_data();
    void failuresShowTheBoxAndSendNothing();
    void badSettingsStringFails();
    void staleLockFileIsIgnored();
    void fullLineFailsWithinTheBound();
    void manyCommandsLeaveNoDescriptor();
    void lineSettingsParse_data();
    void lineSettingsParse();
};

void SerialTest::everyCodeLeavesAsOneByte_data()
{
    QTest::addColumn<int>("code");
    for (int code : {1, 15, 70, 96, 100, 127, 128, 134, 255})
        QTest::addRow("%d", code) << code;
}

void SerialTest::everyCodeLeavesAsOneByte()
{
    QFETCH(int, code);
    Line line;
    QVERIFY(line.send(static_cast<uint8_t>(code)));
    QCOMPARE(line.pty.read(1), Bytes {static_cast<unsigned char>(code)});
    QCOMPARE(line.pty.drain(), Bytes {});
    QVERIFY(line.toolkit.boxes.empty());
    QCOMPARE(line.state.PORT_NUMBER, int16_t(1));
}

void SerialTest::lineIsRaw9600N81WithoutFlowControl()
{
    Line line;
    // Start from a cooked, slow, flow-controlled line to see every setting change.
    termios cooked = line.pty.lineSettings();
    cfsetospeed(&cooked, B1200);
    cfsetispeed(&cooked, B1200);
    cooked.c_cflag |= CRTSCTS | CSTOPB;
    cooked.c_iflag |= IXON | IXOFF | ICRNL;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO;
    QCOMPARE(tcsetattr(line.pty.controller(), TCSANOW, &cooked), 0);

    QVERIFY(line.send('\n'));
    // The byte is not translated (no CR added by output processing).
    QCOMPARE(line.pty.read(2, std::chrono::milliseconds(300)), Bytes {'\n'});

    // What the layer asked of the system: a pseudo-terminal ignores size and parity.
    const termios &asked = appliedTermios(line.comm);
    QCOMPARE(cfgetospeed(&asked), speed_t(B9600));
    QCOMPARE(cfgetispeed(&asked), speed_t(B9600));
    QCOMPARE(asked.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(asked.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(asked.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    QCOMPARE(asked.c_iflag & (IXON | IXOFF | IXANY | ICRNL), tcflag_t(0));
    QCOMPARE(asked.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(asked.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));

    // What the line shows from the other end.
    const termios seen = line.pty.lineSettings();
    QCOMPARE(cfgetospeed(&seen), speed_t(B9600));
    QCOMPARE(seen.c_cflag & (CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(seen.c_iflag & (IXON | IXOFF), tcflag_t(0));
    QCOMPARE(seen.c_lflag & ICANON, tcflag_t(0));
}

void SerialTest::portIsClosedAndNotExclusiveAfterEachCommand()
{
    Line line;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(line.send(15));
        QVERIFY(!line.comm.PortOpen());
        QCOMPARE(test::openDescriptorsOf(line.pty.devicePath()), 0);
        QVERIFY(!test::isExclusive(line.pty.devicePath()));
    }
    QCOMPARE(line.pty.read(3), (Bytes {15, 15, 15}));
}

void SerialTest::beepFollowsOnlyGoodCommandsWhenTicked_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("beepChecked");
    QTest::addColumn<int>("beeps");
    QTest::newRow("good, ticked") << 1 << -1 << 1;
    QTest::newRow("good, unticked") << 1 << 0 << 0;
    QTest::newRow("failed, ticked") << 2 << -1 << 0;
}

void SerialTest::beepFollowsOnlyGoodCommandsWhenTicked()
{
    QFETCH(int, port);
    QFETCH(int, beepChecked);
    QFETCH(int, beeps);
    Line line;
    line.state.PORT_NUMBER = static_cast<int16_t>(port);
    line.send(20, static_cast<int16_t>(beepChecked));
    QCOMPARE(line.toolkit.beeps, beeps);
}

enum class Fault { NoDevice, NoPortChosen, FailedPort, UnmappedPort, Flocked, LockFile, Vanished };
Q_DECLARE_METATYPE(Fault)

void SerialTest::failuresShowTheBoxAndSendNothing_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("no device behind the port") << Fault::NoDevice;
    QTest::newRow("port 0, none chosen") << Fault::NoPortChosen;
    QTest::newRow("port 27 after a failure") << Fault::FailedPort;
    QTest::newRow("port 5") << Fault::UnmappedPort;
    QTest::newRow("held by another program (flock)") << Fault::Flocked;
    QTest::newRow("lock file of a live process") << Fault::LockFile;
    QTest::newRow("device gone (other end closed)") << Fault::Vanished;
}

void SerialTest::failuresShowTheBoxAndSendNothing()
{
    QFETCH(Fault, fault);
    Line line;
    int holder = -1;
    switch (fault) {
    case Fault::NoDevice:
        line.state.PORT_NUMBER = 2;
        break;
    case Fault::NoPortChosen:
        line.state.PORT_NUMBER = 0;
        break;
    case Fault::FailedPort:
        line.state.PORT_NUMBER = 27;
        break;
    case Fault::UnmappedPort:
        line.state.PORT_NUMBER = 5;
        break;
    case Fault::Flocked:
        holder = ::open(line.pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        break;
    case Fault::LockFile:
        std::ofstream(line.lockFilePath()) << "     " << getppid() << "\n"; // a live process
        break;
    case Fault::Vanished:
        break;
    }
    std::string device = line.pty.devicePath();
    if (fault == Fault::Vanished)
        line.pty.closeController();

    QVERIFY(!line.send(15));

    if (fault == Fault::Vanished) {
        QCOMPARE(line.state.PORT_NUMBER, int16_t(27));
        QCOMPARE(line.toolkit.boxes.size(), size_t(1));
        QCOMPARE(test::openDescriptorsOf(device), 0);
    } else {
        line.expectFailure(holder >= 0 ? 1 : 0); // the holder keeps its own
    }
    if (holder >= 0)
        ::close(holder);
}

void SerialTest::badSettingsStringFails()
{
    Line line;
    QVERIFY_THROWS_EXCEPTION(CommError, line.comm.Settings("9600;N;8;1"));
    QVERIFY_THROWS_EXCEPTION(CommError, line.comm.Settings("9601,N,8,1"));
    QVERIFY_THROWS_EXCEPTION(CommError, line.comm.Settings("9600,N,8,1,x"));
}

void SerialTest::staleLockFileIsIgnored()
{
    Line line;
    // No process has this number (above the kernel's pid_max).
    std::ofstream(line.lockFilePath()) << "   4194305\n";
    QVERIFY(line.send(15));
    QCOMPARE(line.pty.read(1), Bytes {15});
}

void SerialTest::fullLineFailsWithinTheBound()
{
    Line line; // a 300 ms bound; nobody reads the other end
    bool failed = false;
    for (int i = 0; i < 100000 && !failed; ++i)
        failed = !line.send(15);
    QVERIFY(failed);
    QCOMPARE(line.toolkit.boxes.size(), size_t(1));
    QCOMPARE(line.toolkit.boxes.front().title, std::string("SERIAL PORT ERROR"));
    QCOMPARE(line.state.PORT_NUMBER, int16_t(27));
    QCOMPARE(test::openDescriptorsOf(line.pty.devicePath()), 0);
}

void SerialTest::manyCommandsLeaveNoDescriptor()
{
    Line line;
    for (int i = 0; i < 300; ++i) {
        line.state.PORT_NUMBER = static_cast<int16_t>(i % 3 == 0 ? 2 : 1);
        line.send(static_cast<uint8_t>(i));
        line.pty.drain(std::chrono::milliseconds(0));
    }
    QCOMPARE(test::openDescriptorsOf(line.pty.devicePath()), 0);
    QVERIFY(!test::isExclusive(line.pty.devicePath()));
    QCOMPARE(line.toolkit.boxes.size(), size_t(100));
}

void SerialTest::lineSettingsParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << true;
    QTest::newRow("19200,e,7,2") << "19200,e,7,2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("odd baud") << "9601,N,8,1" << false;
    QTest::newRow("mark parity") << "9600,M,8,1" << false;
    QTest::newRow("9 data bits") << "9600,N,9,1" << false;
    QTest::newRow("3 stop bits") << "9600,N,8,3" << false;
    QTest::newRow("trailing text") << "9600,N,8,1x" << false;
}

void SerialTest::lineSettingsParse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(parseLineSettings(text.toStdString()).has_value(), valid);
}

QTEST_GUILESS_MAIN(SerialTest)
#include "tst_serial.moc"
