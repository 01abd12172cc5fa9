// The command sender on a real pseudo-terminal: the byte on the line, the
// line settings, the port's state after each command, and every way a port
// can fail.
#include "line/line_settings.h"
#include "link/line_lock.h"
#include "link/mscomm_posix.h"
#include "panel/panel_state.h"
#include "panel/send_command.h"
#include "session/serial_line.h"
#include "session/session.h"
#include "support/busy_port.h"
#include "support/file_access.h"
#include "support/pty.h"
#include "support/recording_toolkit.h"
#include "support/toolkit_view.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zephra;
using zephra::test::Pty;
using zephra::test::RecordingToolkit;

namespace {

using Bytes = std::vector<unsigned char>;

// COM1: is the pseudo-terminal; COM2: names a device that does not exist;
// COM3: and COM4: are the two names of the pseudo-terminals' master side;
// COM6: is `alias`, when a test sets one.
struct TestLine
{
    // Members are destroyed in reverse order, so the session goes first, while the toolkit, the
    // view, the folder and the pseudo-terminal it was given still exist. Keep `session` last and
    // `view` after `toolkit`.
    Pty pty;
    QTemporaryDir lockDir;
    RecordingToolkit toolkit;
    test::ToolkitView view {toolkit};
    std::string alias;
    SerialLine *serial = nullptr; // the session's
    std::unique_ptr<Session> session;

    TestLine()
    {
        SessionConfig config;
        config.configDir = lockDir.path().toStdString();
        // Ports without a branch here, such as 0, 5 and 27, come back empty, and the failure tests
        // rely on that. The lambda reads `alias` through `this` at each call, so a test may set it
        // after construction and then choose port 6.
        config.resolver = [this](int16_t port) -> std::optional<std::string> {
            if (port == 1)
                return pty.devicePath();
            if (port == 2)
                return std::string("/dev/zephra-no-such-device");
            if (port == 3)
                return std::string("/dev/ptmx");
            if (port == 4)
                return std::string("/dev/pts/ptmx");
            if (port == 6 && !alias.empty())
                return alias;
            return std::nullopt;
        };
        // The lock folder and the console list both lie in this test's temporary folder, so locks
        // and consoles of the real system play no part. The 300 ms is the bound that
        // fullLineFailsWithinTheBound runs into.
        auto line = std::make_unique<SerialLine>(MSComm::Options {
            {lockDir.path().toStdString()}, std::chrono::milliseconds(300), consoleListPath()});
        // The plain pointer is taken before ownership moves into the config; afterwards `line` is
        // empty and this is the way back to the port. It is good only as long as the session
        // lives.
        serial = line.get();
        config.line = std::move(line);
        session = std::make_unique<Session>(view, std::move(config));
        session->usePort(1);
    }

    MSComm &comm() { return serial->comm(); }
    const PanelState &state() const { return session->state(); }
    void usePort(int16_t port) { session->usePort(port); }

    // Sends one command and waits for its result, so a test can look at the boxes, the state and
    // the line as soon as this returns.
    bool send(uint8_t code, int16_t beepChecked = FALSE_VALUE)
    {
        // Any value other than FALSE_VALUE counts as ticked. The choice is made again before each
        // command, so a tick does not carry over from an earlier one.
        session->chooseBeep(beepChecked != FALSE_VALUE);
        session->SEND_COMMAND(code);
        return session->waitForLine();
    }

    // Sends with what the layer says on standard error caught in `errors`.
    bool sendNoting(uint8_t code, std::string &errors)
    {
        std::ostringstream caught;
        // Swaps the buffer of std::cerr for the whole process, so only text written through that
        // stream is caught. The old buffer goes back before `caught` is destroyed, or std::cerr
        // would be left pointing at a dead buffer.
        std::streambuf *before = std::cerr.rdbuf(caught.rdbuf());
        const bool sent = send(code);
        std::cerr.rdbuf(before);
        errors = caught.str();
        return sent;
    }

    // A stand-in for the kernel's list of the console's devices, in a
    // folder laid out as sysfs (tty/console/active beside tty/NAME/dev).
    std::string consoleListPath() const
    {
        // The file does not exist until makePtyTheConsole writes it. The other tests therefore run
        // with no list at all, and their good commands show that a missing list does not block a
        // port.
        return lockDir.path().toStdString() + "/tty/console/active";
    }

    // Makes the pseudo-terminal the system's console: in the list by its
    // node's name below /dev, or under a name of its own with its number.
    void makePtyTheConsole(bool bySysfsNumber)
    {
        // The session already exists when this runs, so the refusal depends on the list being read
        // after that. The Qt Test macros used here return on failure, which is why the function
        // has to be void.
        const std::string folder = lockDir.path().toStdString() + "/tty/";
        QVERIFY(QDir().mkpath(QString::fromStdString(folder + "console")));
        // This is a zeroed variable, not a new type: the word struct is needed because stat is
        // also the name of a function.
        struct stat node
        {
        };
        QCOMPARE(::stat(pty.devicePath().c_str(), &node), 0);
        std::string name = pty.devicePath().substr(5); // "pts/3"
        // With a made-up name, only the number in the dev file ties the console to the
        // pseudo-terminal. For /dev/pts/3 on Linux the file holds 136:3, while the list says
        // ttyFAKE0.
        if (bySysfsNumber) {
            name = "ttyFAKE0";
            QVERIFY(QDir().mkpath(QString::fromStdString(folder + name)));
            std::ofstream(folder + name + "/dev")
                << major(node.st_rdev) << ":" << minor(node.st_rdev) << "\n";
        }
        // The pseudo-terminal comes second in the list, after tty0, so a check that looked at the
        // first name alone would miss it.
        std::ofstream(consoleListPath()) << "tty0 " << name << "\n";
    }

    std::string lockFilePath() const
    {
        // For /dev/pts/3 this gives pts/3, then pts_3, and so the file LCK..pts_3. The slash has
        // to go, since it would otherwise name a subfolder.
        std::string name = pty.devicePath().substr(5); // below /dev/
        std::replace(name.begin(), name.end(), '/', '_');
        return lockDir.path().toStdString() + "/LCK.." + name;
    }

    // Checks everything one refused command must leave behind. The boxes are counted from
    // construction, so it fits a test with exactly one failure, and bytes from earlier good
    // commands must be read first or the drain finds them. `descriptorsLeft` counts what the test
    // itself still holds open on the device.
    void expectFailure(int descriptorsLeft = 0)
    {
        QCOMPARE(toolkit.boxes.size(), size_t(1));
        QCOMPARE(toolkit.boxes.front().message, std::string("CAN'T OPEN SPECIFIED PORT"));
        QCOMPARE(toolkit.boxes.front().title, std::string("SERIAL PORT ERROR"));
        QCOMPARE(state().PORT_NUMBER, int16_t(27));
        QCOMPARE(toolkit.beeps, 0);
        QCOMPARE(pty.drain(), Bytes {});
        QCOMPARE(test::openDescriptorsOf(pty.devicePath()), descriptorsLeft);
        QVERIFY(!comm().PortOpen());
    }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds each test from the
// slot of the same name ending in _data, if there is one. Tests that need a port build their own
// TestLine, so no port state passes from one to the next.
class SerialTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyCodeLeavesAsOneByte_data();
    void everyCodeLeavesAsOneByte();
    void lineIsRaw9600N81WithoutFlowControl();
    void lineChangedBetweenCommandsIsSetAgain();
    void portIsClosedAndNotExclusiveAfterEachCommand();
    void beepFollowsOnlyGoodCommandsWhenTicked_data();
    void beepFollowsOnlyGoodCommandsWhenTicked();
    void failuresShowTheBoxAndSendNothing_data();
    void failuresShowTheBoxAndSendNothing();
    void badSettingsStringFails();
    void staleLockFileIsIgnored();
    void lockFileNumbers_data();
    void lockFileNumbers();
    void lockFileDecides_data();
    void lockFileDecides();
    void lockFileThatMayNotBeReadIsTakenAsLive();
    void linkedPortIsLockedUnderItsNodesName();
    void plantedLinksAreNotFollowed_data();
    void plantedLinksAreNotFollowed();
    void anotherProgramsExclusiveModeIsLeftAlone_data();
    void anotherProgramsExclusiveModeIsLeftAlone();
    void fullLineFailsWithinTheBound();
};

void SerialTest::everyCodeLeavesAsOneByte_data()
{
    QTest::addColumn<int>("code");
    // 127 and 128 lie on either side of the sign bit, and 255 would be -1 in a signed char, so a
    // code that is widened or cut wrongly on its way shows up here.
    for (int code : {1, 15, 70, 96, 100, 127, 128, 134, 255})
        QTest::addRow("%d", code) << code;
}

void SerialTest::everyCodeLeavesAsOneByte()
{
    QFETCH(int, code);
    TestLine line;
    QVERIFY(line.send(static_cast<uint8_t>(code)));
    QCOMPARE(line.pty.read(1), Bytes {static_cast<unsigned char>(code)});
    // The read above takes one byte; this shows that no second one, such as a line end, came after
    // it.
    QCOMPARE(line.pty.drain(), Bytes {});
    QVERIFY(line.toolkit.boxes.empty());
    QCOMPARE(line.state().PORT_NUMBER, int16_t(1));
}

void SerialTest::lineIsRaw9600N81WithoutFlowControl()
{
    TestLine line;
    // Start from a cooked, slow, flow-controlled line to see every setting change.
    termios cooked = line.pty.lineSettings();
    // Input and output speed are separate settings, so both are made wrong here and both are
    // checked below.
    cfsetospeed(&cooked, B1200);
    cfsetispeed(&cooked, B1200);
    cooked.c_cflag |= CRTSCTS | CSTOPB;
    cooked.c_iflag |= IXON | IXOFF | ICRNL;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO;
    // On Linux, settings made through the master side act on the terminal that the port opens, so
    // the layer meets this line when it sends.
    QCOMPARE(tcsetattr(line.pty.controller(), TCSANOW, &cooked), 0);

    // A line feed is the telling byte: with OPOST and ONLCR still on, it would leave as carriage
    // return and line feed. The read below asks for two bytes so that an extra one would be seen.
    QVERIFY(line.send('\n'));
    // The byte is not translated (no CR added by output processing).
    QCOMPARE(line.pty.read(2, std::chrono::milliseconds(300)), Bytes {'\n'});

    // What the layer asked of the system: a pseudo-terminal ignores size and parity.
    const termios &asked = appliedTermios(line.comm());
    QCOMPARE(cfgetospeed(&asked), speed_t(B9600));
    QCOMPARE(cfgetispeed(&asked), speed_t(B9600));
    QCOMPARE(asked.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(asked.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    // CLOCAL makes the system ignore the modem control lines, so opening the port does not wait
    // for a carrier; CREAD turns the receiver on.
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
    TestLine line;
    // Repeated on one session, so anything the first command left open or locked would get in the
    // way of the next.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(line.send(15));
        QVERIFY(!line.comm().PortOpen());
        QCOMPARE(test::openDescriptorsOf(line.pty.devicePath()), 0);
        // Exclusive mode belongs to the terminal and not to the descriptor, and the test's master
        // side keeps the terminal alive, so a closed port alone does not prove that the flag is
        // off.
        QVERIFY(!test::isExclusive(line.pty.devicePath()));
    }
    QCOMPARE(line.pty.read(3), (Bytes {15, 15, 15}));
}

void SerialTest::beepFollowsOnlyGoodCommandsWhenTicked_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("beepChecked");
    QTest::addColumn<int>("beeps");
    // The ticked value is -1, which send() only compares with FALSE_VALUE. The last row uses port
    // 2, whose device does not exist.
    QTest::newRow("good, ticked") << 1 << -1 << 1;
    QTest::newRow("good, unticked") << 1 << 0 << 0;
    QTest::newRow("failed, ticked") << 2 << -1 << 0;
}

void SerialTest::beepFollowsOnlyGoodCommandsWhenTicked()
{
    QFETCH(int, port);
    QFETCH(int, beepChecked);
    QFETCH(int, beeps);
    TestLine line;
    line.usePort(static_cast<int16_t>(port));
    // The result is left unchecked because the rows include a command that fails; only the beeps
    // count here.
    line.send(20, static_cast<int16_t>(beepChecked));
    QCOMPARE(line.toolkit.beeps, beeps);
}

// One value for each way a port can be refused. The test turns it into a set-up in its switch, so
// a new value needs a row and a case.
enum class Fault {
    NoDevice,
    ConsoleByNode,
    ConsoleInSysfs,
    NoPortChosen,
    FailedPort,
    UnmappedPort,
    Flocked,
    LockFile,
    Vanished,
    PtyMaster,
    PtsPtyMaster,
};
// Lets the enum travel through a test data column. It must stand outside any namespace and before
// the first addColumn<Fault>.
Q_DECLARE_METATYPE(Fault)

void SerialTest::failuresShowTheBoxAndSendNothing_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("no device behind the port") << Fault::NoDevice;
    QTest::newRow("the system's console, named by its node") << Fault::ConsoleByNode;
    QTest::newRow("the system's console, by its number in sysfs") << Fault::ConsoleInSysfs;
    QTest::newRow("port 0, none chosen") << Fault::NoPortChosen;
    QTest::newRow("port 27 after a failure") << Fault::FailedPort;
    QTest::newRow("port 5") << Fault::UnmappedPort;
    QTest::newRow("held by another program (flock)") << Fault::Flocked;
    QTest::newRow("lock file of a live process") << Fault::LockFile;
    QTest::newRow("device gone (other end closed)") << Fault::Vanished;
    QTest::newRow("/dev/ptmx: a new terminal nobody reads") << Fault::PtyMaster;
    QTest::newRow("/dev/pts/ptmx: the same") << Fault::PtsPtyMaster;
}

void SerialTest::failuresShowTheBoxAndSendNothing()
{
    QFETCH(Fault, fault);
    TestLine line;
    // Declared outside the switch so that the other holder keeps its lock while the command runs.
    std::unique_ptr<test::BusyPort> holder;
    switch (fault) {
    case Fault::NoDevice:
        line.usePort(2);
        break;
    case Fault::ConsoleByNode:
    case Fault::ConsoleInSysfs:
        line.makePtyTheConsole(fault == Fault::ConsoleInSysfs);
        break;
    case Fault::NoPortChosen:
        line.usePort(0);
        break;
    case Fault::FailedPort:
        // 27 is the number a failed command leaves in PORT_NUMBER, so this is the state in which a
        // user sends again without choosing a port.
        line.usePort(27);
        break;
    case Fault::UnmappedPort:
        line.usePort(5);
        break;
    case Fault::Flocked:
        holder = std::make_unique<test::BusyPort>(line.pty.devicePath());
        QVERIFY(holder->held());
        break;
    case Fault::LockFile:
        std::ofstream(line.lockFilePath()) << "     " << getppid() << "\n"; // a live process
        break;
    // Nothing is done here: the master side is closed after the switch, once the device path has
    // been copied.
    case Fault::Vanished:
        break;
    case Fault::PtyMaster:
        line.usePort(3);
        break;
    case Fault::PtsPtyMaster:
        if (::access("/dev/pts/ptmx", F_OK) != 0)
            QSKIP("no /dev/pts/ptmx here");
        line.usePort(4);
        break;
    }
    std::string device = line.pty.devicePath();
    if (fault == Fault::Vanished)
        line.pty.closeController();

    QVERIFY(!line.send(15));

    // The master side is closed, so there is no other end to drain and expectFailure does not fit.
    // The descriptor count uses the saved path.
    if (fault == Fault::Vanished) {
        QCOMPARE(line.state().PORT_NUMBER, int16_t(27));
        QCOMPARE(line.toolkit.boxes.size(), size_t(1));
        QCOMPARE(test::openDescriptorsOf(device), 0);
    } else {
        // BusyPort keeps one descriptor open on the device, so one is left in that case and none
        // in the others.
        line.expectFailure(holder ? 1 : 0); // the holder keeps its own
    }
    if (fault == Fault::ConsoleByNode || fault == Fault::ConsoleInSysfs) {
        const std::string &details = line.toolkit.boxes.front().details;
        // The box looks the same for the other faults, so the details are what shows that the
        // console check refused the port, and not some other step.
        QVERIFY2(details.find("the system's console, not a port") != std::string::npos,
                 details.c_str());
    }
}

void SerialTest::badSettingsStringFails()
{
    TestLine line;
    // Three separate faults: the wrong separator, a well-formed number that is no standard speed,
    // and a field too many. The setter itself throws; no command is sent.
    QVERIFY_THROWS_EXCEPTION(CommError, line.comm().Settings("9600;N;8;1"));
    QVERIFY_THROWS_EXCEPTION(CommError, line.comm().Settings("9601,N,8,1"));
    QVERIFY_THROWS_EXCEPTION(CommError, line.comm().Settings("9600,N,8,1,x"));
}

void SerialTest::staleLockFileIsIgnored()
{
    TestLine line;
    // No process has this number (above the kernel's pid_max).
    std::ofstream(line.lockFilePath()) << "   4194305\n";
    QVERIFY(line.send(15));
    QCOMPARE(line.pty.read(1), Bytes {15});
}

namespace {

// A process of ours whose number passes `wanted`, found by starting children
// until one does (numbers are handed out in turn); -1 when none came.
pid_t childWhoseNumber(const std::function<bool(pid_t)> &wanted)
{
    // The limit keeps the search from running forever. For the test in lockFileDecides, numbers
    // handed out without gaps need at most 2816 children: from 0x2f31 the next match is 0x3a30,
    // because 0x3000 to 0x39ff have a digit in the second byte.
    for (int tries = 0; tries < 20000; ++tries) {
        const pid_t child = ::fork();
        // The child does nothing but wait for a signal. It leaves by _exit, so it would not run
        // the parent's exit handlers or flush its copied buffers. Children that do not match are
        // killed and reaped before the next try.
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        if (child < 0 || wanted(child))
            return child;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return -1;
}

// Ends and reaps the process when the test leaves its scope, also when a failed check returns
// early.
struct Child
{
    pid_t pid;
    ~Child()
    {
        // The guard matters: kill with -1 would signal every process this user may signal, and
        // with 0 the test's own process group.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The four bytes stand in the machine's own order: on a little-endian machine 4321, which is
// 0x10e1, becomes e1 10 00 00.
QByteArray binaryNumber(int32_t pid)
{
    return QByteArray(reinterpret_cast<const char *>(&pid), sizeof pid);
}

// Byte 0 is the lowest. For 0x3130, byte 0 is the character 0 and byte 1 the character 1, so both
// count as digits.
bool isDigit(pid_t pid, int byte)
{
    const int value = (pid >> (8 * byte)) & 0xff;
    return value >= '0' && value <= '9';
}

} // namespace

// Text and binary forms of process numbers of 1, 3, 4 and 5 digits. Four
// bytes are binary only when they do not read as a decimal number.
void SerialTest::lockFileNumbers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<long>("number");
    const auto text = [](const char *format, int pid) {
        return QByteArray::fromStdString(QString::asprintf(format, pid).toStdString());
    };
    // The lengths are chosen around four bytes, where text and binary can be confused: 853 with a
    // line feed and 4321 alone are exactly four bytes of text.
    for (const int pid : {7, 853, 4321, 31337}) {
        const QByteArray digits = QByteArray::number(pid);
        QTest::addRow("%d as ten characters and a line feed", pid)
            << text("%10d\n", pid) << long {pid};
        QTest::addRow("%d as its digits and a line feed", pid) << digits + "\n" << long {pid};
        QTest::addRow("%d as its digits alone", pid) << digits << long {pid};
        // The width of four is a minimum, so 7 becomes three blanks and a digit, while 31337 keeps
        // its five characters.
        QTest::addRow("%d right-aligned in four bytes", pid) << text("%4d", pid) << long {pid};
        QTest::addRow("%d in binary", pid) << binaryNumber(pid) << long {pid};
    }
    // A blank and a line feed after the digits are allowed, so these four bytes still read as
    // decimal 12.
    QTest::addRow("3 digits, a blank and a line feed") << QByteArray("12 \n") << 12L;
    // The expected numbers of these last rows are the bytes in little-endian order: 31 0a 32 33
    // gives 0x33320a31.
    QTest::addRow("four bytes: digits after a line feed are binary")
        << QByteArray("1\n23") << long {0x33320a31};
    QTest::addRow("four bytes: a letter makes them binary")
        << QByteArray("12a\n") << long {0x0a613231};
    QTest::addRow("four blanks are binary") << QByteArray("    ") << long {0x20202020};
}

void SerialTest::lockFileNumbers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(long, number);
    // Calls the parser directly, without a port. Contents that give no number at all are covered
    // by lockFileDecides.
    QCOMPARE(lockFileNumber(bytes.toStdString()), std::optional<long>(number));
}

enum class LockFile {
    Text,
    FourBytesOfText,
    Binary,
    BinaryLikeText,
    Folder,
    LinkToLive,
    Garbage,
    Empty,
    BinaryStale
};
Q_DECLARE_METATYPE(LockFile)

void SerialTest::lockFileDecides_data()
{
    QTest::addColumn<LockFile>("kind");
    QTest::addColumn<bool>("busy");
    QTest::newRow("text, live process") << LockFile::Text << true;
    QTest::newRow("4 bytes: binary, live process") << LockFile::Binary << true;
    QTest::newRow("4 bytes of text, live process") << LockFile::FourBytesOfText << true;
    QTest::newRow("binary whose first byte reads as the digit 0")
        << LockFile::BinaryLikeText << true;
    QTest::newRow("a folder") << LockFile::Folder << true;
    QTest::newRow("a symbolic link to a live lock") << LockFile::LinkToLive << true;
    QTest::newRow("no number in it") << LockFile::Garbage << true;
    QTest::newRow("empty") << LockFile::Empty << true;
    // The only row in which the command must go through: the file is understood and its process
    // does not exist.
    QTest::newRow("binary, process gone") << LockFile::BinaryStale << false;
}

// A lock file the layer cannot make sense of may be another program's live
// lock: it is taken as one, and standard error names the file and why.
void SerialTest::lockFileDecides()
{
    QFETCH(LockFile, kind);
    QFETCH(bool, busy);
    TestLine line;
    const std::string path = line.lockFilePath();
    // Binary mode and an explicit size keep the zero bytes of a binary number. The stream is a
    // temporary, so the file is written and closed before the command looks at it.
    const auto put = [](const std::string &at, const QByteArray &bytes) {
        std::ofstream(at, std::ios::binary).write(bytes.constData(), bytes.size());
    };
    // Declared before the switch so that the process is still alive while the command runs; -1
    // means there is none to end.
    Child child {-1};
    switch (kind) {
    case LockFile::Text:
        put(path, QByteArray::number(getppid()).rightJustified(10) + "\n");
        break;
    case LockFile::FourBytesOfText:
        // Four bytes again, but they read as decimal 1. Taken as binary they would give a huge
        // number that belongs to no process, and the lock would look stale.
        put(path, "  1\n"); // init, always there
        break;
    case LockFile::Binary:
        put(path, binaryNumber(getppid()));
        break;
    case LockFile::BinaryLikeText:
        // Read as text these bytes say "0": a stale lock to a careless reader.
        child.pid
            = childWhoseNumber([](pid_t pid) { return ((pid & 0xff) == '0') && !isDigit(pid, 1); });
        // Fails when fork did or when no number matched, before -1 could be written as a process
        // number.
        QVERIFY(child.pid > 0);
        // A number such as 16688, which is 0x4130, is stored as 30 41 00 00 on a little-endian
        // machine: the character 0, then a letter.
        put(path, binaryNumber(child.pid));
        break;
    case LockFile::Folder:
        QCOMPARE(::mkdir(path.c_str(), 0755), 0);
        break;
    case LockFile::LinkToLive:
        // The file behind the link holds a proper live lock, so the port must count as busy
        // whether or not the link is followed.
        put(path + ".real", QByteArray::number(getppid()).rightJustified(10) + "\n");
        QCOMPARE(::symlink((path + ".real").c_str(), path.c_str()), 0);
        break;
    case LockFile::Garbage:
        put(path, "locked by the modem daemon\n");
        break;
    case LockFile::Empty:
        put(path, "");
        break;
    case LockFile::BinaryStale:
        // 4194305 is 0x400001, stored as 01 00 40 00 on a little-endian machine, which cannot be
        // mistaken for digits.
        put(path, binaryNumber(4194305)); // above the kernel's pid_max
        break;
    }

    std::string errors;
    QCOMPARE(line.sendNoting(15, errors), !busy);

    if (busy) {
        line.expectFailure();
        // A lock with a known owner is reported by its process, one that makes no sense by its
        // file name; either is enough here.
        const bool namesFileOrOwner = errors.find(path) != std::string::npos
            || errors.find("in use by process") != std::string::npos;
        QVERIFY2(namesFileOrOwner, errors.c_str());
    } else {
        QCOMPARE(line.pty.read(1), Bytes {15});
    }
}

// A port reached through a link (as /dev/serial/by-id/... are) is looked up
// in the lock folders under the name of the device node itself.
void SerialTest::linkedPortIsLockedUnderItsNodesName()
{
    TestLine line;
    // The link's own name differs from the node's, so a lock looked up under the link's name would
    // miss the file written below.
    line.alias = line.lockDir.path().toStdString() + "/usb-Maker_Adapter-if00-port0";
    QCOMPARE(::symlink(line.pty.devicePath().c_str(), line.alias.c_str()), 0);
    line.usePort(6);
    QVERIFY(line.send(15));
    // The first command shows that the link itself is accepted. Its byte has to be read here, or
    // expectFailure would find it later.
    QCOMPARE(line.pty.read(1), Bytes {15});

    std::ofstream(line.lockFilePath()) << std::to_string(getppid()) << "\n";
    std::string errors;
    QVERIFY(!line.sendNoting(16, errors));
    line.expectFailure();
    QVERIFY2(errors.find("in use by process") != std::string::npos, errors.c_str());
}

void SerialTest::plantedLinksAreNotFollowed_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderIsTheirs"); // the folder belongs to the other user
    QTest::addColumn<bool>("linkIsTheirs"); // else the link is this user's own
    QTest::addColumn<bool>("linkToFolder"); // the link stands for /dev/pts on the way
    QTest::addColumn<bool>("refused");
    // The rows follow the rule Linux applies with protected_symlinks: in a sticky folder that all
    // may write to, a link is followed only if it belongs to the one following it or to the
    // folder's owner. Without the sticky bit the rule does not apply, hence the last row.
    QTest::newRow("another user's link in a sticky shared folder")
        << 01777 << false << true << false << true;
    QTest::newRow("another user's link to a folder on the way")
        << 01777 << false << true << true << true;
    QTest::newRow("own link in a sticky shared folder")
        << 01777 << false << false << false << false;
    QTest::newRow("the folder owner's link") << 01777 << true << true << false << false;
    QTest::newRow("another user's link in a shared folder, not sticky")
        << 0777 << false << true << false << false;
}

// A link another user planted in a folder like /tmp could lead the command
// to any terminal: it is not followed, and the reason names it.
void SerialTest::plantedLinksAreNotFollowed()
{
    QFETCH(int, folderMode);
    QFETCH(bool, folderIsTheirs);
    QFETCH(bool, linkIsTheirs);
    QFETCH(bool, linkToFolder);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("making a link as another user needs root");
    const uid_t other = 65534; // nobody
    TestLine line;
    QTemporaryDir base;
    // QTemporaryDir makes its folder for the owner alone; the other user has to pass through it to
    // create the link.
    QCOMPARE(::chmod(base.path().toLocal8Bit().constData(), 0755), 0);
    const std::string shared = base.path().toStdString() + "/shared";
    QCOMPARE(::mkdir(shared.c_str(), 0), 0);
    // The mode given to mkdir is cut by the umask, so the exact mode, with the sticky bit, is set
    // separately.
    QCOMPARE(::chmod(shared.c_str(), static_cast<mode_t>(folderMode)), 0);
    if (folderIsTheirs)
        QCOMPARE(::chown(shared.c_str(), other, other), 0);

    const std::string device = line.pty.devicePath();
    const std::string link = shared + (linkToFolder ? "/pts" : "/zephra-sim.tty");
    const std::string target = linkToFolder ? "/dev/pts" : device;
    // With a linked folder, the link is shared/pts and the port's path goes on through it, as in
    // shared/pts/3. Otherwise the port's path is the link itself.
    line.alias = linkToFolder ? link + device.substr(device.rfind('/')) : link;
    QStringList make {"-s", QString::fromStdString(target), QString::fromStdString(link)};
    // setpriv switches to the other user and then runs ln, so the link belongs to that user from
    // the start.
    if (linkIsTheirs)
        make = QStringList {"--reuid=65534", "--regid=65534", "--clear-groups", "ln"} + make;
    QCOMPARE(QProcess::execute(linkIsTheirs ? "setpriv" : "ln", make), 0);
    line.usePort(6);

    std::string errors;
    QCOMPARE(line.sendNoting(15, errors), !refused);
    if (refused) {
        line.expectFailure();
        // The message must name the link and not the port's whole path, which differ in the row
        // with a linked folder.
        QVERIFY2(errors.find(link + " is a link made by another user") != std::string::npos,
                 errors.c_str());
    } else {
        QCOMPARE(line.pty.read(1), Bytes {15});
    }
}

void SerialTest::lockFileThatMayNotBeReadIsTakenAsLive()
{
    TestLine line;
    const std::string path = line.lockFilePath();
    std::ofstream(path) << "     " << getppid() << "\n";
    QCOMPARE(::chmod(path.c_str(), 0), 0);
    // The line itself stays open to all, so only the lock file stands in the way.
    QCOMPARE(::chmod(line.pty.devicePath().c_str(), 0666), 0);
    // Mode 0 does not stop root from reading, so as root the test means something only if that
    // power can be given up. The object must live until the command is done.
    test::WithoutFileAccessOverride asUser;
    if (::geteuid() == 0 && !asUser.active())
        QSKIP("root here cannot give up reading every file");

    std::string errors;
    QVERIFY(!line.sendNoting(15, errors));

    line.expectFailure();
    QVERIFY2(errors.find(path) != std::string::npos, errors.c_str());
    // The reason must be the denied access, which shows that the file was refused for that and not
    // for its contents.
    QVERIFY2(errors.find(std::strerror(EACCES)) != std::string::npos, errors.c_str());
}

void SerialTest::anotherProgramsExclusiveModeIsLeftAlone_data()
{
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<bool>("flocked");
    QTest::newRow("exclusive mode (root passes it)") << true << false;
    QTest::newRow("exclusive mode and flock") << true << true;
    QTest::newRow("open, neither") << false << false;
}

// A line found as wanted is left alone; one that another program changed
// between two commands is set again, every setting of it.
void SerialTest::lineChangedBetweenCommandsIsSetAgain()
{
    TestLine line;
    QVERIFY(line.send(15));
    QCOMPARE(line.pty.read(1), Bytes {15});
    termios changed = line.pty.lineSettings();
    cfsetospeed(&changed, B1200);
    cfsetispeed(&changed, B1200);
    changed.c_oflag |= OPOST | ONLCR;
    changed.c_lflag |= ICANON;
    // The layer wants 0 here, as the last check shows, so this proves that the control characters
    // are compared too and not just the flags and speeds.
    changed.c_cc[VMIN] = 1;
    QCOMPARE(tcsetattr(line.pty.controller(), TCSANOW, &changed), 0);

    // The second command goes through the same session, so settings remembered from the first one
    // would not be enough: the line itself has to be looked at.
    QVERIFY(line.send('\n'));
    QCOMPARE(line.pty.read(2, std::chrono::milliseconds(300)), Bytes {'\n'});
    const termios now = line.pty.lineSettings();
    QCOMPARE(cfgetospeed(&now), speed_t(B9600));
    QCOMPARE(now.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(now.c_lflag & ICANON, tcflag_t(0));
    QCOMPARE(now.c_cc[VMIN], cc_t(0));
}

// Another program holds the line at 115200 baud. In exclusive mode it is
// refused (by the system to users, by the layer to root); its speed and its
// flag stay as they were, whatever the layer did.
void SerialTest::anotherProgramsExclusiveModeIsLeftAlone()
{
    QFETCH(bool, exclusive);
    QFETCH(bool, flocked);
    TestLine line;
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. This
    // descriptor plays the other program.
    const int holder = ::open(line.pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    termios fast {};
    QCOMPARE(::tcgetattr(holder, &fast), 0);
    ::cfsetospeed(&fast, B115200);
    ::cfsetispeed(&fast, B115200);
    QCOMPARE(::tcsetattr(holder, TCSANOW, &fast), 0);
    if (exclusive)
        QCOMPARE(::ioctl(holder, TIOCEXCL), 0);
    // A flock lock belongs to the open file and not to the process, so this one stands in the way
    // of the layer's own open even within one process.
    if (flocked)
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const bool sent = line.send(15);

    // Everything is read from the holder first and checked only after it is closed. A failed check
    // then leaves nothing open, and expectFailure finds no descriptor on the device.
    int stillExclusive = 0;
    QCOMPARE(::ioctl(holder, TIOCGEXCL, &stillExclusive), 0);
    termios now {};
    QCOMPARE(::tcgetattr(holder, &now), 0);
    ::ioctl(holder, TIOCNXCL);
    ::close(holder);
    QCOMPARE(stillExclusive != 0, exclusive);
    QCOMPARE(sent, !exclusive);
    if (exclusive) {
        line.expectFailure();
        // Only the refused rows keep the speed: in the last row the command goes through and sets
        // the line for itself.
        QCOMPARE(::cfgetospeed(&now), speed_t(B115200));
    } else {
        QCOMPARE(line.pty.read(1), Bytes {15});
    }
}

void SerialTest::fullLineFailsWithinTheBound()
{
    TestLine line; // a 300 ms bound; nobody reads the other end
    bool failed = false;
    // Each good command leaves one unread byte behind until the terminal's buffer is full. The
    // count only keeps the loop from running forever if no command ever fails.
    for (int i = 0; i < 100000 && !failed; ++i)
        failed = !line.send(15);
    QVERIFY(failed);
    // The good commands showed no box, so there is exactly one. expectFailure cannot be used here,
    // since the bytes sent before the failure are still on the line.
    QCOMPARE(line.toolkit.boxes.size(), size_t(1));
    QCOMPARE(line.toolkit.boxes.front().title, std::string("SERIAL PORT ERROR"));
    QCOMPARE(line.state().PORT_NUMBER, int16_t(27));
    QCOMPARE(test::openDescriptorsOf(line.pty.devicePath()), 0);
}

// Runs the tests without a graphical application, so no display is needed. The include below
// brings in the code moc makes for SerialTest, whose Q_OBJECT stands in a source file and not in a
// header.
QTEST_GUILESS_MAIN(SerialTest)
#include "tst_serial.moc"
