// zephra-send, run as the real program: the bytes a call puts on a
// pseudo-terminal, what it refuses before sending anything, the port it
// chooses, its exit statuses, and a call logged by the real zephra-sim.

#include "panel/key_table.h"
#include "support/mouse_panel.h"
#include "support/panel_fixture.h"
#include "support/pty.h"
#include "support/settings_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using zephra::test::BusyPort;
using zephra::test::Pty;

// The limit for one wait, not a pace. The longest hold that a test lets run out takes 5 s and has
// to fit in it.
constexpr int WAIT_MS = 10000;

// What one finished run left behind. After a timeout or an end by signal the defaults stay, so
// comparing exitCode with any real status fails.
struct Result
{
    int exitCode = -1;
    QString out;
    // The JSON test needs these: decoding replaces broken UTF-8 and would hide exactly what it
    // looks for.
    QByteArray outBytes; // as written, before any decoding
    QString err;
    // Includes the start of the program, so it serves for lower bounds alone.
    std::chrono::milliseconds took {0};
};

// A configuration folder of its own for each test, where ports.conf and
// ZEPHRA.SET are real files.
class Call
{
public:
    QString config() const { return base + QStringLiteral("/zephra"); }

    // Makes the configuration folder but no folder below it: for a name such as BENCH-2/ports.conf
    // the caller creates BENCH-2 first.
    void put(const char *name, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(config()));
        zephra::test::writeBytes(config() + QLatin1Char('/') + name, bytes);
    }

    // Gives a ports.conf with this single line, so every other port has no device.
    void mapPort(int port, const QString &device)
    {
        put("ports.conf", QStringLiteral("COM%1 = %2\n").arg(port).arg(device).toUtf8());
    }

    // The program (not started yet) finds this call's configuration folder.
    void useConfig(QProcess &process) const
    {
        // The rest of the environment stays, PATH among it, which the wrappers such as setpriv and
        // sh are found through.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base);
        process.setProcessEnvironment(environment);
    }

    // Runs the program to its end and collects what it said. With a wrapper, program is the
    // wrapper and before holds its arguments up to and including the path of zephra-send; the
    // arguments under test follow.
    Result run(const QStringList &arguments,
               const QString &program = QStringLiteral(ZEPHRA_SEND_PATH),
               const QStringList &before = {})
    {
        QProcess process;
        useConfig(process);
        const auto start = std::chrono::steady_clock::now();
        process.start(program, before + arguments);
        // QProcess keeps the bytes until the program takes them. Closing the channel gives it the
        // end of file, without which a call reading its keys from "-" would wait for more.
        process.write(input);
        process.closeWriteChannel();
        Result result;
        // Returns the untouched Result. A program still running is killed when process goes out of
        // scope.
        if (!process.waitForFinished(WAIT_MS) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        result.exitCode = process.exitCode();
        result.outBytes = process.readAllStandardOutput();
        result.out = QString::fromUtf8(result.outBytes);
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Must stay above base, which is initialised from it: members are set up in the order of their
    // declaration.
    QTemporaryDir dir;
    // Can be pointed at another folder, as the comparison with the panel does to share the panel's
    // settings.
    QString base = dir.path(); // $XDG_CONFIG_HOME
    QByteArray input; // standard input
};

// Turns what the terminal helpers return into the type that QCOMPARE can show and compare with
// codes().
QByteArray bytesOf(const std::vector<unsigned char> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Builds the expected bytes from decimal codes as the tables give them; each value has to fit in
// one byte.
QByteArray codes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

QString device(const Pty &pty)
{
    return QString::fromStdString(pty.devicePath());
}

} // namespace

// Most tests follow one pattern: a pseudo-terminal stands for the line, a Call runs the built
// program with a configuration folder of its own, and the test compares the exit status, the texts
// and the bytes that arrived at the other end. Where a test must act while the program runs, by a
// signal or a second sender, it starts a QProcess itself and first waits for bytes as proof that
// sending has begun.
class TestSend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendsTheBytesOfACall_data();
    void sendsTheBytesOfACall();
    void sendsWhatThePanelSendsForTheSameClicks();
    void spacesTheCommandsOfACall();
    void holdsAnArrowAtTheLinePace_data();
    void holdsAnArrowAtTheLinePace();
    void stopsAHoldOnCtrlC();
    void ownTerminalIsNoPort_data();
    void ownTerminalIsNoPort();
    void failedAnswerExitsOne_data();
    void failedAnswerExitsOne();
    void finishesTheCallWhenOutputFails_data();
    void finishesTheCallWhenOutputFails();
    void ignoredSignalStaysIgnored_data();
    void ignoredSignalStaysIgnored();
    void secondSenderIsRefusedDuringAHold();
    void callIsRefusedWhileThePanelHolds();
    void sendsNothingWhenAWordIsWrong_data();
    void sendsNothingWhenAWordIsWrong();
    void checkSendsNothing();
    void exitsByWhatHappened_data();
    void exitsByWhatHappened();
    void choosesThePortAsThePanelDoes_data();
    void choosesThePortAsThePanelDoes();
    void needsAPortWithoutWritingSettings_data();
    void needsAPortWithoutWritingSettings();
    void tellsWhatToDoWithoutPermission();
    void saysWhyOnceInItsOwnWords();
    void aPortsConfLineItCannotReadSendsNowhere_data();
    void aPortsConfLineItCannotReadSendsNowhere();
    void listsPortsWithTheirComNames();
    void listsPortsAsJson_data();
    void listsPortsAsJson();
    void readsKeysFromStandardInput_data();
    void readsKeysFromStandardInput();
    void keepsEachInstrumentApart();
    void linksNoQt();
    void zephraSimLogsTheCall();
};

void TestSend::sendsTheBytesOfACall_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("firstLine");

    // The words are split at single spaces, so none of them can contain one; a caption with a
    // space is written with a hyphen.
    const auto row = [](const char *name, const char *words, QByteArray bytes, const char *line) {
        QTest::newRow(name) << QString::fromLatin1(words).split(QLatin1Char(' ')) << bytes
                            << QString::fromLatin1(line);
    };
    row("single key", "CHOP", codes({15}), "15 CHOP");
    row("caption in lower case, hyphen for space", "h-rng", codes({1}), "1 H RNG");
    row("control name", "PALSW_COM", codes({96}), "96 PALSW");
    row("the two MAG keys", "MAG-WAVEFORM MAG-VECTOR", codes({20, 31}), "20 MAG (WAVEFORM)");
    // One byte for two words: STORE sends nothing itself but changes the next memory key, so SIZE
    // goes out as 72 instead of 62.
    row("STORE then a memory key", "STORE SIZE", codes({72}), "72 STORE then SIZE");
    // 82 is also what R'CALL then SIZE sends, so the byte cannot tell the two apart; the listed
    // line can.
    row("R'CALL then GRAT up", "R'CALL GRAT-UP", codes({82}), "82 R'CALL then GRAT up");
    row("RCALL without the apostrophe", "rcall TOP/BTM", codes({83}), "83 R'CALL then TOP/BTM");
    // CHOP is no memory key: it sends its own 15 and leaves STORE waiting, which then turns
    // CAL-SIG into 77.
    row("STORE waits past a single key", "STORE CHOP CAL-SIG", codes({15, 77}), "15 CHOP");
    // R'CALL replaces the waiting STORE instead of adding to it, so one byte goes out, 84.
    row("the later modifier wins", "STORE RCALL WFM/VEC", codes({84}), "84 R'CALL then WFM/VEC");
    // The first SIZE takes STORE with it (72), the second is plain again (62).
    row("a memory key uses the modifier up", "STORE SIZE SIZE", codes({72, 62}),
        "72 STORE then SIZE");
    // Four presses give 90, 90, 91, 90: the code depends on how many came before in this call.
    row("EXT REF cycle", "EXT-REF EXT-REF EXT-REF EXT-REF", codes({90, 90, 91, 90}), "90 EXT REF");
    // The stored press sends 78 and does not count: the three that follow give 90, 90, 91, as from
    // a fresh start. EXTREF without its hyphen is the same key.
    row("stored EXT REF leaves the cycle", "STORE EXT-REF EXT-REF EXTREF EXT-REF",
        codes({78, 90, 90, 91}), "78 STORE then EXT REF");
    row("arrow once", "SHIFT-UP", codes({110}), "110 SHIFT up");
    row("GRAT arrow once", "GRAT-DOWN", codes({102}), "102 GRAT down");
    // The control's direction is accepted as a name, while the listing uses the word on the panel:
    // CCW is listed as left.
    row("arrow by control direction", "PHASE-CCW PHASE-CW", codes({120, 122}), "120 PHASE left");
    row("double-click", "CURSOR-LEFT:double", codes({134}), "134 CURSOR left double-click");
    // A double-click has its own code, 104, and does not use up the modifier, so STORE still
    // applies to MIX-BLK and gives 76.
    row("double-click leaves STORE armed", "STORE GRAT-UP:DOUBLE MIX-BLK", codes({104, 76}),
        "104 GRAT up double-click");
    // Without STORE, 300 ms would plan 288 repetitions. With it the arrow acts as a memory key, so
    // one byte goes out however long the hold is.
    row("STORE then a held GRAT stores once", "STORE GRAT-UP:300ms", codes({72}),
        "72 STORE then GRAT up");
    // A number goes out as it stands and touches no state: 62 leaves STORE waiting, the named SIZE
    // then uses it for 72, and 70 follows untouched.
    row("a code as a number, outside the rules", "STORE 62 SIZE 70", codes({62, 72, 70}),
        "62 SIZE");
}

void TestSend::sendsTheBytesOfACall()
{
    QFETCH(QStringList, words);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, firstLine);
    Pty pty;
    Call call;
    // Naming the device directly keeps ports.conf and the stored port out of these rows.
    const Result result = call.run(QStringList {QStringLiteral("--device"), device(pty)} + words);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(bytesOf(pty.read(static_cast<size_t>(bytes.size()))), bytes);
    QVERIFY(pty.drain().empty()); // nothing more, also after the end
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One listed line for each byte sent, not for each word: STORE SIZE gives a single line.
    QCOMPARE(lines.size(), bytes.size());
    QCOMPARE(lines.first(), firstLine);
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));

    // The same words again in a new process must give the same bytes, so neither a waiting
    // modifier nor the EXT REF count survives a call.
    const Result quiet = call.run(
        QStringList {QStringLiteral("--quiet"), QStringLiteral("--device"), device(pty)} + words);
    QCOMPARE(quiet.exitCode, 0);
    QCOMPARE(bytesOf(pty.read(static_cast<size_t>(bytes.size()))), bytes);
    QVERIFY(quiet.out.isEmpty());
}

// A long random run of clicks on the real panel and the same keys given to
// zephra-send (by their control names, on the port the panel stored) put
// the same bytes on the line: the rules are the panel's, in every state.
void TestSend::sendsWhatThePanelSendsForTheSameClicks()
{
    // STORE or R'CALL and its GRAT arrow form one unit, so the arrow comes right after its
    // modifier and cannot start repeating.
    std::vector<std::string> units; // a push key, or STORE / R'CALL and a GRAT arrow
    for (const zephra::PushKey &key : zephra::pushKeys())
        units.emplace_back(key.control);
    units.emplace_back("STO_COM GRAT_UP_COM");
    units.emplace_back("RECALL_COM GRAT_DWN_COM");
    // A fixed seed, and a plain modulo below instead of a library distribution, whose results
    // differ between implementations: the same clicks come in each run.
    std::mt19937 random(20261213);
    QStringList words;
    for (int i = 0; i < 120; ++i)
        words += QString::fromStdString(units[random() % units.size()]).split(QLatin1Char(' '));
    // SIZE uses up a modifier that the random words may have left waiting; zephra-send refuses a
    // call that ends with one.
    words << QStringLiteral("SIZE_COM"); // nothing left armed at the end

    zephra::test::PanelFixture panel;
    panel.open();
    for (const QString &word : words) {
        // The words are control names, so the same text finds the widget here and names the key on
        // the command line below.
        QWidget *key = panel.form->findChild<QWidget *>(word);
        QVERIFY2(key, qPrintable(word));
        if (word.startsWith(QStringLiteral("GRAT"))) {
            QTest::mousePress(key, Qt::LeftButton); // armed: stores or recalls, no repeat
            QTest::mouseRelease(key, Qt::LeftButton);
        } else {
            QTest::mouseClick(key, Qt::LeftButton);
        }
    }
    // Takes the panel's bytes off the line before zephra-send runs, so the second drain holds that
    // program's bytes alone.
    const QByteArray fromPanel = bytesOf(panel.pty.drain());
    // Guards the comparison below: two empty results would be equal too.
    QVERIFY(fromPanel.size() > 60);

    Call call;
    // With the panel's folder as its configuration, the call needs no --port: it finds the port
    // the panel stored and its device.
    call.base = panel.dir.path();
    const Result result = call.run(QStringList {QStringLiteral("-q")} + words);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(bytesOf(panel.pty.drain()), fromPanel);
}

// The commands of one call leave at least one character time apart, as a
// 9600-baud line carries them: through a bridge to a real line, a call sent
// faster would go on playing out long after it had ended.
void TestSend::spacesTheCommandsOfACall()
{
    constexpr int COUNT = 300;
    Pty pty;
    Call call;
    QStringList arguments {QStringLiteral("-q"), QStringLiteral("--device"), device(pty)};
    // Even positions are SIZE and odd ones CHOP, 150 of each, so a byte lost or doubled upsets one
    // of the two counts.
    for (int i = 0; i < COUNT; ++i)
        arguments << (i % 2 ? QStringLiteral("CHOP") : QStringLiteral("SIZE"));
    const Result result = call.run(arguments);
    QCOMPARE(result.exitCode, 0);
    const QByteArray sent = bytesOf(pty.drain());
    QCOMPARE(sent.size(), COUNT);
    QCOMPARE(sent.count(char(15)), COUNT / 2);
    // A character takes 10 bits with its start and stop bit. Between 300 bytes lie 299 gaps: 299 *
    // 10 * 1000 / 9600 gives 311 ms after rounding down. A slow machine takes longer, so there is
    // no upper limit.
    const auto paced = std::chrono::milliseconds((COUNT - 1) * 10 * 1000 / 9600);
    QVERIFY2(result.took >= paced, qPrintable(QString::number(result.took.count())));
}

void TestSend::holdsAnArrowAtTheLinePace_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("code");
    // 9600 / 10 makes 960 characters a second: 200 ms gives 192 and 1 s gives 960. 1 ms would be
    // 0.96, and the row expects one byte, so even the shortest hold sends.
    QTest::addColumn<int>("count"); // one per character time (10 bits at 9600 baud)
    QTest::newRow("200 ms") << "SHIFT-UP:200ms" << 110 << 192;
    QTest::newRow("1 s") << "cursor-right:1s" << 130 << 960;
    QTest::newRow("shorter than a character") << "GRAT-UP:1ms" << 100 << 1;
}

void TestSend::holdsAnArrowAtTheLinePace()
{
    QFETCH(QString, word);
    QFETCH(int, code);
    QFETCH(int, count);
    Pty pty;
    Call call;
    const Result result
        = call.run({QStringLiteral("-q"), QStringLiteral("--device"), device(pty), word});
    QCOMPARE(result.exitCode, 0);
    const QByteArray sent = bytesOf(pty.drain(std::chrono::milliseconds(500)));
    // Equality checks three things at once: no repetition is missing, none is too many, and no
    // other code is among them.
    QCOMPARE(sent, QByteArray(count, static_cast<char>(code)));
    // Paced, not sent as fast as the terminal takes them: the last is due
    // (count - 1) character times after the first. Only a lower bound.
    const auto paced = std::chrono::milliseconds((count - 1) * 10 * 1000 / 9600);
    // For 192 bytes the bound is 191 * 10 * 1000 / 9600 = 198 ms; for a single byte it is 0 and
    // holds of itself.
    QVERIFY2(result.took >= paced, qPrintable(QString::number(result.took.count())));
}

// Ctrl-C during a long hold: the byte on its way finishes, the port is
// closed as after any command, and the program ends by the signal, so the
// script that ran it stops too.
void TestSend::stopsAHoldOnCtrlC()
{
    Pty pty;
    Call call;
    QProcess process;
    call.useConfig(process);
    // The hold is far longer than the test waits, so the program can end in time only if the
    // signal cuts it short. CHOP stands behind it to show whether the call goes on.
    process.start(QStringLiteral(ZEPHRA_SEND_PATH),
                  {QStringLiteral("--device"), device(pty), QStringLiteral("SHIFT-UP:60s"),
                   QStringLiteral("CHOP")});
    QVERIFY(process.waitForStarted(WAIT_MS));
    // Bytes on the line prove that the hold has begun. A signal sent straight after the start
    // could arrive before the program is ready to handle it.
    const QByteArray held = bytesOf(pty.read(10, std::chrono::milliseconds(WAIT_MS)));
    QVERIFY(held.size() >= 10);
    QCOMPARE(held, QByteArray(held.size(), 110));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(WAIT_MS));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit); // ended by the signal
    QVERIFY(QString::fromUtf8(process.readAllStandardError())
                .contains(QStringLiteral("the rest of the call was not sent")));
    const QByteArray rest = bytesOf(pty.drain());
    QVERIFY(!rest.contains(char(15))); // CHOP never went out
    // A full hold would be 60 s * 960 = 57600 bytes.
    QVERIFY(rest.size() < 57600);
    // The exclusive claim on the terminal has to be gone as well, or the next program could not
    // open it.
    QVERIFY(!zephra::test::isExclusive(pty.devicePath()));
}

void TestSend::ownTerminalIsNoPort_data()
{
    QTest::addColumn<bool>("byItsName"); // else as /dev/tty
    QTest::newRow("/dev/tty") << false;
    QTest::newRow("its own name") << true;
}

// zephra-send run in a terminal and pointed at that very terminal: refused,
// and the terminal is left as it was.
void TestSend::ownTerminalIsNoPort()
{
    QFETCH(bool, byItsName);
    Pty pty;
    QTemporaryDir dir;
    // Prepared before the fork, like the device name, so that the child has little left to do but
    // make system calls.
    const std::string errors = dir.filePath(QStringLiteral("errors")).toStdString();
    const std::string device = byItsName ? pty.devicePath() : "/dev/tty";
    // Taken before the program runs, to compare with afterwards: opening a serial port normally
    // changes these settings.
    const termios before = pty.lineSettings();
    const pid_t child = ::fork();
    if (child == 0) {
        // A session of its own, whose controlling terminal is the pty.
        ::setsid();
        // On Linux a session leader without a controlling terminal gets one by opening it. This
        // has to follow setsid, and O_NOCTTY must be absent, or /dev/tty would not lead to the
        // pty.
        const int terminal = ::open(pty.devicePath().c_str(), O_RDWR);
        // The messages go to a file. On the terminal they would mix with the bytes whose absence
        // is checked below.
        const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 99 for a failed setup and 98 for a failed exec cannot be mistaken for the expected 1.
        // _exit leaves without running the exit handlers the child inherited from the test.
        if (terminal < 0 || errorFile < 0 || ::dup2(errorFile, 2) < 0)
            ::_exit(99);
        ::execl(ZEPHRA_SEND_PATH, "zephra-send", "--device", device.c_str(), "CHOP", nullptr);
        ::_exit(98);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 1);
    QFile file(QString::fromStdString(errors));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(file.readAll());
    // The same words for /dev/tty and for the real name, so the program has to recognise the
    // terminal itself and not one spelling.
    QVERIFY2(said.contains(QStringLiteral("the terminal this program runs in, not a port")),
             qPrintable(said));
    QVERIFY(pty.drain().empty());
    const termios after = pty.lineSettings();
    // Raw mode clears flags in c_lflag such as echo and line editing, which would leave the user's
    // shell hard to use.
    QCOMPARE(after.c_lflag, before.c_lflag); // not made raw
    QCOMPARE(::cfgetospeed(&after), ::cfgetospeed(&before));
}

void TestSend::failedAnswerExitsOne_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << "--help";
    QTest::newRow("--version") << "--version";
    QTest::newRow("--list-ports") << "--list-ports";
}

// An answer that could not be written is no answer.
void TestSend::failedAnswerExitsOne()
{
    QFETCH(QString, option);
    Call call;
    QProcess process;
    // On Linux each write to /dev/full fails with "No space left on device", as on a disk that has
    // run full.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    call.useConfig(process);
    process.start(QStringLiteral(ZEPHRA_SEND_PATH), {option});
    QVERIFY(process.waitForFinished(WAIT_MS));
    // An end by status 1, not by a signal: a script can then tell the failure from a given answer.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("cannot write the answer")), qPrintable(said));
}

// Where the listing of a call goes, and how it stops taking it.
enum class Output { HeadOneLine, ReaderGone, FullDisk };

void TestSend::finishesTheCallWhenOutputFails_data()
{
    // Kept as an int and turned back with Output(output), so the enum needs no metatype of its
    // own.
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("reason");
    // head leaves after the first line, so writing fails in the middle of the listing; in the next
    // row it fails from the first line on.
    QTest::newRow("| head -1") << int(Output::HeadOneLine) << "Broken pipe";
    QTest::newRow("a pipe nobody reads") << int(Output::ReaderGone) << "Broken pipe";
    QTest::newRow("a full disk") << int(Output::FullDisk) << "No space left on device";
}

// Output that cannot be written ends the listing, not the call: every
// planned code goes out, the line is let go and its lock file removed, and
// standard error says why the listing stopped. SIGPIPE is as a shell
// leaves it, deadly unless the program sees to it.
void TestSend::finishesTheCallWhenOutputFails()
{
    QFETCH(int, output);
    QFETCH(QString, reason);
    Pty pty;
    Call call;
    QProcess send;
    QProcess head;
    call.useConfig(send);
    // A plain bool that the lambda below copies, since that runs in the child process.
    const bool readerGone = Output(output) == Output::ReaderGone;
    // Runs in the child between fork and exec, where little more than plain system calls is
    // allowed. The default action for SIGPIPE survives the exec.
    send.setChildProcessModifier([readerGone] {
        ::signal(SIGPIPE, SIG_DFL);
        int ends[2];
        // Standard output becomes the writing end of a pipe whose reading end is closed at once,
        // so the first write already meets a broken pipe.
        if (readerGone && (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0 || ::close(ends[0]) != 0))
            ::_exit(99);
    });
    if (Output(output) == Output::HeadOneLine) {
        // The two have to be connected before they start; QProcess then builds the pipe between
        // them.
        send.setStandardOutputProcess(&head);
        head.start(QStringLiteral("head"), {QStringLiteral("-1")});
        QVERIFY(head.waitForStarted(WAIT_MS));
    } else if (Output(output) == Output::FullDisk) {
        send.setStandardOutputFile(QStringLiteral("/dev/full"));
    }
    send.start(QStringLiteral(ZEPHRA_SEND_PATH),
               {QStringLiteral("--device"), device(pty), QStringLiteral("SHIFT-UP:500ms"),
                QStringLiteral("INPUT")});
    QVERIFY(send.waitForStarted(WAIT_MS));
    // After ten bytes the line is certainly claimed, while most of the 500 ms is still to come:
    // time enough to look for the lock file.
    QByteArray sent = bytesOf(pty.read(10, std::chrono::milliseconds(WAIT_MS)));
    QVERIFY(sent.size() >= 10);
    // The lock file is there while the call runs, as its claim on the line.
    const std::string node = pty.devicePath().substr(std::string("/dev/").size());
    // The name follows the node without /dev/, with each slash made an underscore: /dev/pts/3
    // gives LCK..pts_3.
    const QString lock = QStringLiteral("LCK..")
        + QString::fromStdString(node).replace(QLatin1Char('/'), QLatin1Char('_'));
    // Either folder will do, since systems differ in where lock files live.
    const QStringList lockDirs {QStringLiteral("/var/lock"), QStringLiteral("/run/lock")};
    // A function rather than a value, because the folders are looked at twice: the file must exist
    // now and be gone after the end.
    const auto locked = [&] {
        return std::any_of(lockDirs.begin(), lockDirs.end(), [&](const QString &folder) {
            return QFileInfo::exists(folder + QLatin1Char('/') + lock);
        });
    };
    QVERIFY2(locked(), qPrintable(lock));

    QVERIFY(send.waitForFinished(WAIT_MS));
    QCOMPARE(send.exitStatus(), QProcess::NormalExit);
    // Success, unlike --help on a full disk: there the text is the whole purpose, here the codes
    // are, and all of them went out.
    QCOMPARE(send.exitCode(), 0);
    sent += bytesOf(pty.drain());
    // 960 characters a second over 500 ms makes 480, followed by the 14 of INPUT, which shows that
    // the call went on past the hold.
    QCOMPARE(sent, QByteArray(480, char(110)) + codes({14})); // 500 ms plans 480 repetitions
    QVERIFY2(!locked(), qPrintable(lock));
    QVERIFY(!zephra::test::isExclusive(pty.devicePath()));
    const QString said = QString::fromUtf8(send.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("standard output cannot be written (%1); the codes "
                                          "sent after that are not listed")
                               .arg(reason)),
             qPrintable(said));
    if (Output(output) == Output::HeadOneLine) {
        QVERIFY(head.waitForFinished(WAIT_MS));
        // Exactly the first line: head got it complete before it left.
        QCOMPARE(head.readAllStandardOutput(), QByteArray("110 SHIFT up\n"));
    }
}

void TestSend::ignoredSignalStaysIgnored_data()
{
    QTest::addColumn<QString>("program");
    // Ends with the path of zephra-send; the options of the call are added behind it.
    QTest::addColumn<QStringList>("before"); // the arguments before zephra-send's own
    QTest::addColumn<int>("signal");
    const QString send = QStringLiteral(ZEPHRA_SEND_PATH);
    // nohup ignores SIGHUP and then execs the program. An ignored signal stays ignored across
    // exec, and the process number stays the same, so the signal sent to it reaches zephra-send
    // itself. The shell row does the same with trap and exec, where "$0" is the program and "$@"
    // its arguments.
    QTest::newRow("nohup, hang-up") << "nohup" << QStringList {send} << int(SIGHUP);
    // A shell's background job ignores Ctrl-C.
    QTest::newRow("Ctrl-C ignored by the shell")
        << "sh" << QStringList {"-c", "trap '' INT; exec \"$0\" \"$@\"", send} << int(SIGINT);
}

// A signal ignored by whoever started zephra-send does not end its hold.
void TestSend::ignoredSignalStaysIgnored()
{
    QFETCH(QString, program);
    QFETCH(QStringList, before);
    QFETCH(int, signal);
    Pty pty;
    Call call;
    QProcess process;
    call.useConfig(process);
    process.start(program,
                  before
                      + QStringList {QStringLiteral("-q"), QStringLiteral("--device"), device(pty),
                                     QStringLiteral("SHIFT-UP:2s")});
    QVERIFY(process.waitForStarted(WAIT_MS));
    QByteArray sent = bytesOf(pty.read(10, std::chrono::milliseconds(WAIT_MS)));
    QVERIFY(sent.size() >= 10); // the hold is under way
    ::kill(static_cast<pid_t>(process.processId()), signal);

    // 2 s * 960 characters a second.
    const int count = 1920; // 2 s at one character time each
    // Asks for what is still due and reads before waiting for the end: a terminal that nobody
    // reads fills up and would stop the sender.
    sent += bytesOf(pty.read(count - sent.size(), std::chrono::milliseconds(WAIT_MS)));
    QVERIFY(process.waitForFinished(WAIT_MS));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    sent += bytesOf(pty.drain());
    // The full count shows that the signal neither ended the hold nor cost a repetition.
    QCOMPARE(sent, QByteArray(count, char(110)));
}

// Two holds on one line: the second is refused at once and names the first,
// which goes on; the line carries the first hold's bytes alone, all of them.
void TestSend::secondSenderIsRefusedDuringAHold()
{
    Pty pty;
    Call call;
    QProcess first;
    call.useConfig(first);
    first.start(QStringLiteral(ZEPHRA_SEND_PATH),
                {QStringLiteral("-q"), QStringLiteral("--device"), device(pty),
                 QStringLiteral("SHIFT-UP:5s")});
    QVERIFY(first.waitForStarted(WAIT_MS));
    // One byte is enough to know that the first sender has the line.
    QByteArray sent = bytesOf(pty.read(1, std::chrono::milliseconds(WAIT_MS)));
    QVERIFY(!sent.isEmpty()); // the hold is under way
    QCOMPARE(sent, QByteArray(sent.size(), char(110)));

    // The other direction has a code of its own, 112, so a single byte of the refused call would
    // show up among the 110s.
    const Result second = call.run({QStringLiteral("-q"), QStringLiteral("--device"), device(pty),
                                    QStringLiteral("SHIFT-DOWN:1s")});
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(first.state(), QProcess::Running); // refused at once, not once the line was free
    // The refusal has to carry the first sender's process number, by which the user can find it.
    const QString holder = QStringLiteral("process %1 (zephra-send)").arg(first.processId());
    QVERIFY2(second.err.contains(holder), qPrintable(second.err));

    // 5 s * 960 characters a second. The loss of any repetition during the refused attempt would
    // show in the comparison at the end.
    const int count = 4800; // 5 s at one character time each
    sent += bytesOf(pty.read(count - sent.size(), std::chrono::milliseconds(WAIT_MS)));
    QVERIFY(first.waitForFinished(WAIT_MS));
    QCOMPARE(first.exitCode(), 0);
    sent += bytesOf(pty.drain());
    QCOMPARE(sent, QByteArray(count, char(110)));
}

// A call made while the panel holds an arrow on the same line is refused and
// names the panel; the panel's hold goes on, with no error box.
void TestSend::callIsRefusedWhileThePanelHolds()
{
    zephra::test::MousePanel panel;
    Call call;
    // Filled in by the callback. If that were never reached, the exit code would still be -1 and
    // the check below would fail.
    Result refused;
    // Arranged before the press. At three bytes the hold is under way and the call is made from
    // within it. The release then waits for ten more bytes, counted from after the refusal, so the
    // panel has to go on sending.
    panel.whenBytes(3, [&] {
        refused = call.run({QStringLiteral("--device"), device(panel.pty), QStringLiteral("CHOP")});
        panel.whenBytes(panel.received.size() + 10, [&] { panel.release("SHIFTUP_COM"); });
    });
    panel.press("SHIFTUP_COM");

    const zephra::test::Bytes sent = panel.bytes();
    QCOMPARE(refused.exitCode, 1);
    // The panel lives in this test's process, so the holder named is the test's own number.
    const QString holder = QStringLiteral("process %1").arg(QCoreApplication::applicationPid());
    QVERIFY2(refused.err.contains(holder), qPrintable(refused.err));
    QVERIFY(panel.toolkit.boxes.empty());
    // Three bytes before the call and ten after it.
    QVERIFY(sent.size() >= 13);
    // The code of CHOP, 15, must be nowhere among them.
    QVERIFY(std::all_of(sent.begin(), sent.end(), [](unsigned char b) { return b == 110; }));
}

void TestSend::sendsNothingWhenAWordIsWrong_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // UTF-8 here, because some rows hold characters beyond ASCII. The arguments are again split at
    // single spaces.
    const auto row = [](const char *name, const char *arguments, const char *message) {
        QTest::newRow(name) << QString::fromUtf8(arguments).split(QLatin1Char(' '))
                            << QString::fromUtf8(message);
    };
    // The wrong word comes last: the two good ones before it must not go out either, so all words
    // are checked before the first is sent.
    row("misspelt key after good ones", "CHOP SIZE CHOPP", "CHOPP: no such key; did you mean CHOP");
    // The beginning of several names is not taken as any of them; the message suggests one.
    row("a beginning of two keys", "SHIFT", "SHIFT: no such key; did you mean SHIFT-UP");
    row("MAG is two keys", "MAG",
        "MAG: more than one key has this caption; did you mean "
        "MAG-WAVEFORM or MAG-VECTOR?");
    // A near code or name would be another function, not a slip of the finger.
    row("no key sends the code", "CHOP 200", "200: no key sends this code\n");
    // A code is a whole number, so 2.5 is taken neither as 2 nor as a near name.
    row("a number that is no code", "2.5", "2.5: no such key or code\n");
    // Both ends of the range are tried, just below 1 ms and just above 60 s.
    row("a hold of no length", "SHIFT-UP:0ms", "SHIFT-UP:0ms: a hold lasts from 1ms to 60s");
    row("a hold too long", "SHIFT-UP:61s", "SHIFT-UP:61s: a hold lasts from 1ms to 60s");
    row("an unknown suffix", "SHIFT-UP:fast", "\":fast\" is neither");
    row("a suffix on a push key", "CHOP:double", "CHOP:double: only the arrows take");
    // STORE at the end would have no effect, as no state outlives the call, so the whole call is
    // refused, CHOP included.
    row("STORE left waiting", "CHOP STORE", "STORE must be followed, in the same call");
    // A key does follow, but CHOP takes no modifier, so R'CALL would be left over.
    row("R'CALL used by no key", "RCALL CHOP", "R'CALL must be followed");
    row("misspelt option", "--qiet CHOP", "--qiet: no such option; did you mean --quiet?");
    // Echoed as text: a word cannot clear the screen or retitle the terminal.
    row("an escape sequence in a key", "CHOP \x1b[2J\x1b[H", "\\x1b[2J\\x1b[H: no such key\n");
    // In UTF-8 the control U+009B is the two bytes c2 9b, shown as \xc2\x9b. The accented letters
    // are printable and stay as they are, so not everything beyond ASCII is escaped.
    row("a C1 control and a bell", "\u00e9t\u00e9\u009b31m\x07",
        "\u00e9t\u00e9\\xc2\\x9b31m\\x07: no such key\n");
    row("an escape sequence in a suffix", "SHIFT-UP:\x1b]0;x\x07",
        "\":\\x1b]0;x\\x07\" is neither");
    row("an escape sequence in an option", "--\x1b[31m CHOP", "--\\x1b[31m: no such option");
}

void TestSend::sendsNothingWhenAWordIsWrong()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    Pty pty;
    Call call;
    const Result result
        = call.run(QStringList {QStringLiteral("--device"), device(pty)} + arguments);
    // 2 is for a call that is worded wrongly; 1 is for a well-formed call that fails at the port.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(result.err.contains(QStringLiteral("nothing sent")));
    // 0x1b is the escape character and 0x9b its one-character form for control sequences; neither
    // may reach the user's terminal raw.
    QVERIFY(!result.err.contains(QChar(0x1b)) && !result.err.contains(QChar(0x9b)));
    QVERIFY(result.out.isEmpty());
    QVERIFY(pty.drain().empty());
}

void TestSend::checkSendsNothing()
{
    Pty pty;
    Call call;
    const Result works
        = call.run({QStringLiteral("--check"), QStringLiteral("--device"), device(pty)});
    QCOMPARE(works.exitCode, 0);
    // The message promises that nothing was sent; the next check holds it to that.
    QVERIFY2(works.out.contains(QStringLiteral("no byte was sent")), qPrintable(works.out));
    QVERIFY(pty.drain().empty());
    QVERIFY(!zephra::test::isExclusive(pty.devicePath())); // closed as the panel closes it

    // Now another program, played by this test, holds the same terminal. --check must report it
    // just as a sending call would.
    BusyPort busy(pty.devicePath());
    QVERIFY(busy.held());
    const Result busyCheck
        = call.run({QStringLiteral("--check"), QStringLiteral("--device"), device(pty)});
    QCOMPARE(busyCheck.exitCode, 1);
    QVERIFY2(busyCheck.err.contains(QStringLiteral("in use by another program")),
             qPrintable(busyCheck.err));

    // The message names the reason in words, and the status is again 1, since the call itself was
    // well formed.
    const Result missing = call.run({QStringLiteral("--check"), QStringLiteral("--device"),
                                     QStringLiteral("/dev/nonexistent-tty")});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("no such file or directory")),
             qPrintable(missing.err));
}

void TestSend::exitsByWhatHappened_data()
{
    // The path is put in when the test runs, because each row gets a new terminal.
    QTest::addColumn<QStringList>("arguments"); // %1 is the terminal's path
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on standard error, or output for 0
    // The three statuses: 0 for an answer given, 1 for a port that could not be used, 2 for a call
    // that makes no sense as written.
    const auto row = [](const char *name, const char *arguments, bool busy, int exitCode,
                        const char *message) {
        QTest::newRow(name) << QString::fromLatin1(arguments).split(QLatin1Char(' ')) << busy
                            << exitCode << QString::fromLatin1(message);
    };
    row("missing device", "--device /dev/nonexistent-tty CHOP", false, 1,
        "cannot open /dev/nonexistent-tty: no such file or directory");
    row("busy port, held with flock", "--device %1 CHOP SIZE", true, 1,
        "in use by another program");
    row("no key", "--device %1", false, 2, "no key given");
    row("no such port", "--port COM5: CHOP", false, 2, "--port COM5: names no port");
    // The scheme is judged before any connection is tried, hence 2 and not 1.
    row("an unknown kind of port", "--device udp://127.0.0.1:4001 CHOP", false, 2,
        "--device udp://127.0.0.1:4001: no such kind of port as udp://");
    row("telnet is not RFC 2217", "--device telnet://127.0.0.1:23 CHOP", false, 2,
        "--device telnet://127.0.0.1:23: no such kind of port as telnet://");
    row("an empty IPv6 address", "--device tcp://[:]:4001 CHOP", false, 2,
        "--device tcp://[:]:4001: [:] is not an IPv6 address");
    // Two ways of naming the line contradict each other, so neither is preferred.
    row("port and device", "--port 1 --device %1 CHOP", false, 2, "give one of them");
    // --device is the last word here, so nothing is left to be its value.
    row("a value missing", "CHOP --device", false, 2, "--device: needs a value");
    row("keys with --check", "--check --device %1 CHOP", false, 2, "CHOP: no keys with --check");
    row("help", "--help", false, 0, "Usage: zephra-send");
    row("version", "--version", false, 0, "zephra-send " ZEPHRA_VERSION "\n");
}

void TestSend::exitsByWhatHappened()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, busy);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Pty pty;
    // Holds the port for the busy row alone. Declared after pty, it is destroyed first and lets go
    // while the terminal still exists.
    std::optional<BusyPort> holder;
    if (busy) {
        holder.emplace(pty.devicePath());
        QVERIFY(holder->held());
    }
    Call call;
    arguments.replaceInStrings(QStringLiteral("%1"), device(pty));
    const Result result = call.run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    // An answer belongs on standard output, a complaint on standard error; looking in the right
    // one checks that too.
    const QString told = exitCode == 0 ? result.out : result.err;
    QVERIFY2(told.contains(message), qPrintable(told));
    QVERIFY(pty.drain().empty());
}

void TestSend::choosesThePortAsThePanelDoes_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The first byte of the settings file. Where it is 1 the arguments name another line, and COM1
    // has no device here, so a call that followed the stored port would fail.
    QTest::addColumn<int>("storedPort"); // 0: no ZEPHRA.SET
    QTest::newRow("--port COM3:") << QStringList {QStringLiteral("--port"), QStringLiteral("COM3:")}
                                  << 0;
    QTest::newRow("--port=com3") << QStringList {QStringLiteral("--port=com3")} << 1;
    QTest::newRow("--port 3") << QStringList {QStringLiteral("--port"), QStringLiteral("3")} << 0;
    // No argument names a port, so the 3 in the file has to.
    QTest::newRow("the panel's stored port") << QStringList {} << 3;
    QTest::newRow("-p COM3:") << QStringList {QStringLiteral("-p"), QStringLiteral("COM3:")} << 1;
    QTest::newRow("-p3") << QStringList {QStringLiteral("-p3")} << 0;
    // DEVICE is replaced by the terminal's path in the test.
    QTest::newRow("-d DEVICE") << QStringList {QStringLiteral("-d"), QStringLiteral("DEVICE")} << 1;
}

void TestSend::choosesThePortAsThePanelDoes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, storedPort);
    Pty pty;
    Call call;
    // COM3 alone is mapped, so the byte can arrive only if the call settled on port 3 or was given
    // the device itself.
    call.mapPort(3, device(pty));
    const QString settings = call.config() + QStringLiteral("/ZEPHRA.SET");
    arguments.replaceInStrings(QStringLiteral("DEVICE"), device(pty));
    const QByteArray stored = codes({storedPort, 0, 1, 0});
    if (storedPort != 0)
        call.put("ZEPHRA.SET", stored);
    const Result result
        = call.run(arguments + QStringList {QStringLiteral("STORE"), QStringLiteral("SIZE")});
    QCOMPARE(result.exitCode, 0);
    // STORE then SIZE is one byte, 72, so a single read shows both the port and the rules at work.
    QCOMPARE(bytesOf(pty.read(1)), codes({72}));
    // Byte for byte the same file, and no file where there was none: sending leaves the panel's
    // settings alone.
    if (storedPort != 0)
        QCOMPARE(zephra::test::rawBytes(settings), stored); // read, never written
    else
        QVERIFY(!QFile::exists(settings));
}

void TestSend::needsAPortWithoutWritingSettings_data()
{
    // Null and empty differ for a QByteArray: QByteArray() is null and stands for no file.
    QTest::addColumn<QByteArray>("stored"); // null: no file
    QTest::newRow("no settings file") << QByteArray();
    QTest::newRow("no port chosen (0)") << codes({0, 0, 1, 0});
    // 27 is no port from 1 to 4 and must be treated like no choice, not like a port without a
    // device.
    QTest::newRow("after a failed send (27)") << codes({27, 0, 0, 0});
    // The first byte alone would name port 2, but a file cut short is not trusted for it.
    QTest::newRow("a file too short") << codes({2});
}

void TestSend::needsAPortWithoutWritingSettings()
{
    QFETCH(QByteArray, stored);
    Call call;
    const QString settings = call.config() + QStringLiteral("/ZEPHRA.SET");
    if (!stored.isNull())
        call.put("ZEPHRA.SET", stored);
    const Result result = call.run({QStringLiteral("CHOP")});
    // 2, since the user has to add something to the call; the message offers both ways, --port and
    // the panel's OPTIONS.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(QStringLiteral("--port")), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("OPTIONS")), qPrintable(result.err));
    if (stored.isNull())
        QVERIFY(!QFileInfo::exists(call.config())); // not even the folder is made
    else
        QCOMPARE(zephra::test::rawBytes(settings), stored);
}

// A device that only its group may open, tried by a user outside that group.
void TestSend::tellsWhatToDoWithoutPermission()
{
    if (::geteuid() != 0)
        QSKIP("needs root to hand the terminal to a group and run as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const group *dialout = ::getgrnam("dialout");
    if (setpriv.isEmpty() || !dialout)
        QSKIP("needs setpriv (util-linux) and the dialout group");
    Pty pty;
    // Owner root, group dialout, nothing for others. The user the call runs as is neither, so
    // opening must fail.
    QCOMPARE(::chown(pty.devicePath().c_str(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(pty.devicePath().c_str(), 0660), 0);
    Call call;
    // User and group both change, and --clear-groups drops the groups inherited from root, one of
    // which might be the very one that opens the terminal.
    const QStringList nobody {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral(ZEPHRA_SEND_PATH)};
    // setpriv is the program started; the path of zephra-send is the last of its own arguments.
    const Result result = call.run(
        {QStringLiteral("--device"), device(pty), QStringLiteral("CHOP")}, setpriv, nobody);
    QCOMPARE(result.exitCode, 1);
    // The reason once, in zephra-send's own words, and one line of advice.
    QCOMPARE(result.err,
             QStringLiteral("zephra-send: cannot open %1: permission denied\n"
                            "zephra-send: Join the group dialout with sudo usermod -aG dialout "
                            "$USER, then log out and log in again.\n")
                 .arg(device(pty)));
    QCOMPARE(::chmod(call.base.toLocal8Bit().constData(), 0755), 0); // nobody reads ports.conf
    call.mapPort(2, device(pty));
    const Result onCom2
        = call.run({QStringLiteral("--port"), QStringLiteral("COM2:"), QStringLiteral("CHOP")},
                   setpriv, nobody);
    // Now the port is given by its COM name, so the message must carry both that name and the
    // device behind it.
    QCOMPARE(onCom2.exitCode, 1);
    QVERIFY2(onCom2.err.startsWith(
                 QStringLiteral("zephra-send: cannot open COM2: (%1): permission denied\n")
                     .arg(device(pty))),
             qPrintable(onCom2.err));
    // Two lines again, the reason and the advice.
    QCOMPARE(onCom2.err.count(QLatin1Char('\n')), 2);
    QVERIFY(pty.drain().empty());
}

// A missing device and a busy port: one line each, the port and its device
// named, no box text of the panel's and no other program's name.
void TestSend::saysWhyOnceInItsOwnWords()
{
    Pty pty;
    Call call;
    // COM1 leads to nothing and COM2 to a terminal, so one file serves both failures.
    call.put("ports.conf",
             QStringLiteral("COM1 = /dev/nonexistent-tty\nCOM2 = %1\n").arg(device(pty)).toUtf8());
    const Result missing
        = call.run({QStringLiteral("--port"), QStringLiteral("COM1:"), QStringLiteral("CHOP")});
    QCOMPARE(missing.exitCode, 1);
    // Compared whole: one line, and no advice about groups, which would not help with a missing
    // device.
    QCOMPARE(missing.err,
             QStringLiteral("zephra-send: cannot open COM1: (/dev/nonexistent-tty): "
                            "no such file or directory\n"));

    BusyPort busy(pty.devicePath());
    QVERIFY(busy.held());
    const Result held = call.run({QStringLiteral("-q"), QStringLiteral("--port"),
                                  QStringLiteral("2"), QStringLiteral("CHOP")});
    // The kernel keeps no more than 15 characters of a process name, so the expected name is cut
    // to that length.
    QCOMPARE(held.exitCode, 1);
    // The holder is this test, named by its process number and name.
    QCOMPARE(held.err,
             QStringLiteral("zephra-send: cannot open COM2: (%1): in use by another program, "
                            "process %2 (%3)\n")
                 .arg(device(pty))
                 .arg(QCoreApplication::applicationPid())
                 .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15)));
    QVERIFY(pty.drain().empty());
}

// What a user may get wrong in ports.conf, or what may lie in its place.
enum class Unreadable { No, ModeZero, OverTheLimit, Fifo, LinkLoop };

void TestSend::aPortsConfLineItCannotReadSendsNowhere_data()
{
    // %2 rather than %1, since %1 in the next column already means the file's path.
    QTest::addColumn<QByteArray>("conf"); // %2 is a second terminal's path
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason"); // on standard error; %1 is the file's path
    const auto row = [](const char *name, const char *conf, Unreadable kind, const char *reason) {
        QTest::newRow(name) << QByteArray(conf) << int(kind) << QString::fromUtf8(reason);
    };
    // Without its leading slash the path would depend on the folder the call was made from.
    row("a relative path", "COM1 = dev/ttyUSB0\n", Unreadable::No,
        "%1, line 1: \"dev/ttyUSB0\" is not an absolute path");
    row("a bare name", "# bench\nCOM1: = ttyUSB0\n", Unreadable::No,
        "%1, line 2: \"ttyUSB0\" is not an absolute path");
    row("an unknown scheme", "COM1 = ftp://x:1\n", Unreadable::No,
        "%1, line 1: \"ftp://x:1\": no such kind of port as ftp://");
    // The line is wrong although its device exists; asking for COM1: must still fail, not skip the
    // line.
    row("a port number out of range", "COM5 = %2\n", Unreadable::No,
        "%1, line 1: COM5 is none of COM1 to COM4");
    // The first line alone would be usable. With two different devices the file does not say which
    // is meant, so neither is opened.
    row("a duplicate line", "COM1 = %2\nCOM1 = /dev/ttyUSB1\n", Unreadable::No,
        "%1, line 2: COM1 is set again, differently from line 1");
    // Taking "9600" as part of the path or dropping it would both be guesses, so the line is
    // refused.
    row("trailing junk", "COM1 = %2 9600\n", Unreadable::No,
        "%1, line 1: \"9600\" after the device");
    row("mode 000, read by a user", "COM1 = %2\n", Unreadable::ModeZero,
        "cannot read %1: permission denied");
    row("over 64 KB", "COM1 = %2\n", Unreadable::OverTheLimit, "cannot read %1: longer than 64 KB");
    // Opening a FIFO for reading normally waits until someone writes to it. A call stuck there
    // would run into the time limit and fail the exit code check.
    row("a FIFO", "", Unreadable::Fifo, "cannot read %1: not a regular file");
    row("a symbolic link loop", "", Unreadable::LinkLoop,
        "cannot read %1: too many levels of symbolic links");
}

// /dev/ttyS0, which COM1: once opened by default and which is often the
// machine's console: a pseudo-terminal stands there (bound over it in a mount
// namespace of the call's own) and must stay silent, as must the terminal the
// file names.
void TestSend::aPortsConfLineItCannotReadSendsNowhere()
{
    QFETCH(QByteArray, conf);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || unshare.isEmpty() || setpriv.isEmpty()
        || !QFileInfo::exists(QStringLiteral("/dev/ttyS0")))
        QSKIP("needs root, unshare and setpriv (util-linux), and a /dev/ttyS0 to stand in for");
    // Two terminals to listen on: this one takes the place of /dev/ttyS0, the other is the one
    // that %2 in the file names.
    Pty atDefault;
    Pty named;
    // The call runs as nobody, who may open both terminals and read the folder.
    for (const Pty *pty : {&atDefault, &named})
        QCOMPARE(::chmod(pty->devicePath().c_str(), 0666), 0);
    Call call;
    // A temporary folder is open to its owner alone; the call runs as another user and has to get
    // through to ports.conf.
    QCOMPARE(::chmod(call.base.toLocal8Bit().constData(), 0755), 0);
    QVERIFY(QDir().mkpath(call.config()));
    const QString path = call.config() + QStringLiteral("/ports.conf");
    conf.replace("%2", device(named).toUtf8());
    switch (Unreadable(kind)) {
    case Unreadable::No:
        call.put("ports.conf", conf);
        break;
    case Unreadable::ModeZero:
        call.put("ports.conf", conf);
        // Takes effect because the call does not run as root, who could read the file in spite of
        // mode 0.
        QCOMPARE(::chmod(path.toLocal8Bit().constData(), 0), 0);
        break;
    case Unreadable::OverTheLimit:
        // 65536 signs on top of a valid line put the file over the limit whatever conf holds. The
        // line at its start must not be used.
        call.put("ports.conf", conf + QByteArray(64 * 1024, '#'));
        break;
    case Unreadable::Fifo:
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0644), 0);
        break;
    case Unreadable::LinkLoop:
        // A link that points to itself, so following it never ends and the system gives up with an
        // error.
        QVERIFY(QFile::link(path, path));
        break;
    }
    // $1 is the terminal to bind; shift removes it and exec runs the remaining words. Status 77
    // marks a failed mount, which is none of zephra-send's own.
    const QString standIn
        = QStringLiteral("mount --bind \"$1\" /dev/ttyS0 || exit 77; shift; exec \"$@\"");
    // Read from left to right: unshare makes a mount namespace, where private keeps the binding
    // from spreading to the machine, and sh binds the terminal while still root. Only then does
    // setpriv give up root and start the program. The second "sh" is the script's $0, so the
    // terminal's path becomes $1.
    const QStringList before {QStringLiteral("--mount"),
                              QStringLiteral("--propagation"),
                              QStringLiteral("private"),
                              QStringLiteral("sh"),
                              QStringLiteral("-c"),
                              standIn,
                              QStringLiteral("sh"),
                              device(atDefault),
                              setpriv,
                              QStringLiteral("--reuid=65534"),
                              QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"),
                              QStringLiteral(ZEPHRA_SEND_PATH)};
    const auto send
        = [&](const QStringList &arguments) { return call.run(arguments, unshare, before); };

    const Result sent
        = send({QStringLiteral("--port"), QStringLiteral("COM1:"), QStringLiteral("CHOP")});
    // The mount was refused, as in some containers; zephra-send was not started, so there is
    // nothing to judge.
    if (sent.exitCode == 77)
        QSKIP("cannot bind a terminal over /dev/ttyS0 here");
    QCOMPARE(sent.exitCode, 1);
    QVERIFY2(sent.err.contains(reason.arg(path)), qPrintable(sent.err));
    // Silence on both terminals: the call neither fell back to /dev/ttyS0 nor used the device the
    // file named.
    QVERIFY(atDefault.drain().empty());
    QVERIFY(named.drain().empty());

    // --check goes through the same reading of the file and must give the same reason, not report
    // a working port.
    const Result checked
        = send({QStringLiteral("--check"), QStringLiteral("--port"), QStringLiteral("1")});
    QCOMPARE(checked.exitCode, 1);
    QVERIFY2(checked.err.contains(reason.arg(path)), qPrintable(checked.err));

    // With no ports.conf at all nothing names COM1:, so nothing is opened:
    // the call says how to name it.
    QVERIFY(QFile::remove(path));
    // A missing file is a case of its own: no reading error, but advice on naming a device, with
    // the path where the file would go.
    const Result unnamed
        = send({QStringLiteral("--port"), QStringLiteral("COM1:"), QStringLiteral("CHOP")});
    QCOMPARE(unnamed.exitCode, 1);
    QVERIFY2(unnamed.err.contains(QStringLiteral("zephra-send: COM1: has no device; give it one "
                                                 "in PORT DEVICES... (the panel's OPTIONS menu) "
                                                 "or with the line \"COM1 = /dev/ttyUSB0\" in ")
                                  + path),
             qPrintable(unnamed.err));
    QVERIFY(atDefault.drain().empty());
}

void TestSend::listsPortsWithTheirComNames()
{
    Pty pty;
    Call call;
    // One line of each kind: a node that exists but is no serial device, a node that does not
    // exist, and a line with no meaning.
    call.put("ports.conf",
             QStringLiteral("COM2 = %1\nCOM3 = /dev/nonexistent-tty\nnonsense\n")
                 .arg(device(pty))
                 .toUtf8());
    const Result result = call.run({QStringLiteral("--list-ports")});
    // Listing goes on past a line it cannot read: the rest is shown, the line is mentioned on
    // standard error, and the status stays 0.
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(
                 QStringLiteral("COM2: %1  (not a serial device found above)").arg(device(pty))),
             qPrintable(result.out));
    QVERIFY2(result.out.contains(QStringLiteral("COM3: /dev/nonexistent-tty  (no such device)")),
             qPrintable(result.out));
    QVERIFY2(result.err.contains(QStringLiteral("ports.conf, line 3: not understood, ignored")),
             qPrintable(result.err));
    QVERIFY(pty.drain().empty());
}

void TestSend::listsPortsAsJson_data()
{
    QTest::addColumn<QByteArray>("conf"); // %1 is a terminal's path
    // The device the JSON must give for COM4; an empty text stands for none.
    QTest::addColumn<QString>("com4Device"); // empty: none
    QTest::newRow("a terminal, a missing device, two ports nobody named")
        << QByteArray("COM2 = %1\nCOM3 = /dev/nonexistent-tty\n") << QString();
    // The literal is in two pieces because a hex escape takes every hex digit that follows: the C
    // of COM2 would otherwise join \xBF.
    QTest::newRow("a byte-order mark before the first line")
        << QByteArray("\xEF\xBB\xBF"
                      "COM2 = %1\nCOM3 = /dev/nonexistent-tty\n")
        << QString();
    // Bytes of another encoding still make JSON: each becomes U+FFFD.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("COM2 = %1\nCOM3 = /dev/nonexistent-tty\nCOM4 = /dev/caf\xe9\xff\xc3\n")
        << QStringLiteral("/dev/caf\ufffd\ufffd\ufffd");
    // A byte that is not UTF-8, a quote, a backslash and a control character, all quoted back in
    // the reason: each has to be replaced or escaped to leave valid JSON.
    QTest::newRow("a reason that quotes bytes that are not UTF-8")
        << QByteArray("COM2 = %1\nCOM3 = /dev/nonexistent-tty\nCOM4 = tty\x80\"\\\x01\n")
        << QString();
}

// --json lists what the text lists: each device with its COM ports, and
// each COM port's device with its state; what it prints is JSON to any
// parser, whatever bytes ports.conf holds.
void TestSend::listsPortsAsJson()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, com4Device);
    Pty pty;
    Call call;
    call.put("ports.conf", conf.replace("%1", device(pty).toUtf8()));
    // Both forms come from the same file, so the text can serve as the measure for the JSON below.
    const Result text = call.run({QStringLiteral("--list-ports")});
    const Result json = call.run({QStringLiteral("--list-ports"), QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 0);
    // JSON is UTF-8 (RFC 8259): read as such, strictly, by Python's parser.
    QProcess checker;
    // decode is strict and raises an error on the first broken byte, which ends Python with a
    // status other than 0.
    checker.start(QStringLiteral("python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import json, sys; "
                                  "json.loads(sys.stdin.buffer.read().decode('utf-8'))")});
    checker.write(json.outBytes);
    checker.closeWriteChannel();
    QVERIFY(checker.waitForFinished(WAIT_MS));
    QVERIFY2(checker.exitCode() == 0, checker.readAllStandardError().constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.outBytes, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + json.out));

    // Depends on the machine and may be empty; the COM ports further down are checked in any case.
    const QJsonArray devices = document.object().value(QStringLiteral("devices")).toArray();
    for (const QJsonValue &value : devices) {
        const QJsonObject found = value.toObject();
        const QString path = found.value(QStringLiteral("path")).toString();
        const QString node = found.value(QStringLiteral("node")).toString();
        QStringList ports;
        for (const QJsonValue &port : found.value(QStringLiteral("ports")).toArray())
            ports << port.toString();
        // Rebuilds the text line: the path, then " -> node" where the two differ, two spaces, and
        // the COM names or "(no COM port)".
        const QString line = path + (node == path ? QString() : QStringLiteral(" -> ") + node)
            + QStringLiteral("  ")
            + (ports.isEmpty() ? QStringLiteral("(no COM port)") : ports.join(QLatin1Char(' ')));
        // Compared with whole lines, so a path that is merely the beginning of another one does
        // not count.
        QVERIFY2(text.out.split(QLatin1Char('\n')).contains(line), qPrintable(line));
    }
    const QJsonArray ports = document.object().value(QStringLiteral("ports")).toArray();
    // All four ports are listed, those without a device too.
    QCOMPARE(ports.size(), 4);
    // Goes by the same index as states below: entry 1 is the note for "not found", entry 2 for "no
    // such device". Entry 0 is not used, as found ports are skipped.
    const QStringList notes {QString(), QStringLiteral("(not a serial device found above)"),
                             QStringLiteral("(no such device)")};
    const QStringList states {QStringLiteral("found"), QStringLiteral("not found"),
                              QStringLiteral("no such device"), QStringLiteral("no device")};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject port = ports[i].toObject();
        QCOMPARE(port.value(QStringLiteral("port")).toString(),
                 QStringLiteral("COM%1:").arg(i + 1));
        const QString state = port.value(QStringLiteral("state")).toString();
        QVERIFY2(states.contains(state), qPrintable(state));
        if (state == states[0])
            continue; // listed with its device above
        if (state == states[3]) { // its reason, as the text gives it
            // The key has to be there with the value null; a missing key would be undefined, which
            // isNull does not accept.
            QVERIFY(port.value(QStringLiteral("device")).isNull());
            const QString reason = port.value(QStringLiteral("reason")).toString();
            QVERIFY2(text.out.contains(reason), qPrintable(reason + QLatin1Char('\n') + text.out));
            continue;
        }
        // For port 3 this gives "COM3: /dev/nonexistent-tty  (no such device)". The last two
        // values go in together, so a % sign in the device is not taken for a place to fill.
        const QString line = QStringLiteral("COM%1: %2  %3")
                                 .arg(i + 1)
                                 .arg(port.value(QStringLiteral("device")).toString(),
                                      notes[states.indexOf(state)]);
        QVERIFY2(text.out.contains(line), qPrintable(line + QLatin1Char('\n') + text.out));
    }
    // Nothing named COM1:, so it has no device and says how to give it one.
    QCOMPARE(ports[0].toObject().value(QStringLiteral("state")).toString(), states[3]);
    QVERIFY(ports[0]
                .toObject()
                .value(QStringLiteral("reason"))
                .toString()
                .startsWith(QStringLiteral("COM1: has no device; give it one in PORT DEVICES...")));
    // A null device turns into an empty text, which equals the empty com4Device of the rows
    // without one.
    QCOMPARE(ports[3].toObject().value(QStringLiteral("device")).toString(), com4Device);
    QCOMPARE(ports[1].toObject().value(QStringLiteral("device")).toString(), device(pty));
    QCOMPARE(ports[1].toObject().value(QStringLiteral("state")).toString(), states[1]);
    QCOMPARE(ports[2].toObject().value(QStringLiteral("state")).toString(), states[2]);

    // The option has no meaning for a sending call, so the call is refused and not sent with the
    // option ignored.
    const Result alone = call.run({QStringLiteral("--json"), QStringLiteral("CHOP")});
    QCOMPARE(alone.exitCode, 2);
    QVERIFY2(alone.err.contains(QStringLiteral("--json: only with --list-ports")),
             qPrintable(alone.err));
}

void TestSend::readsKeysFromStandardInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("bytes"); // empty: refused, nothing sent
    QTest::addColumn<QString>("message");
    const QStringList dash {QStringLiteral("-")};
    // Covers a comment line, a tab, a comment behind a key, and a last line without its end. STORE
    // SIZE, CHOP and the double-click make three bytes.
    QTest::newRow("a sequence kept in a file")
        << dash << QByteArray("# line-up\nSTORE SIZE\n\tCHOP  # the chopper\nSHIFT-UP:double")
        << codes({72, 15, 114}) << QString();
    // Neither the mark nor the carriage returns may become part of a word, or STORE and SIZE would
    // be unknown keys.
    QTest::newRow("a file saved with a byte-order mark") << dash
                                                         << QByteArray("\xEF\xBB\xBF"
                                                                       "STORE SIZE\r\nCHOP\r\n")
                                                         << codes({72, 15}) << QString();
    // Two lines are fine and the mistake is in the last word, so the whole input has to be read
    // before the first byte goes out.
    QTest::newRow("a wrong word last: nothing sent")
        << dash << QByteArray("CHOP SIZE\nSTORE SIZ\n") << QByteArray()
        << QStringLiteral("SIZ: no such key");
    QTest::newRow("nothing on standard input")
        << dash << QByteArray("# only a comment\n") << QByteArray()
        << QStringLiteral("-: no key on standard input");
    QTest::newRow("bytes that are not UTF-8, shown escaped")
        << dash << QByteArray("CHOP \xff\xfe\x1b]0;x\x07") << QByteArray()
        << QStringLiteral("\\xff\\xfe\\x1b]0;x\\x07: no such key");
    // Five of the 80,000 are named and 79,995 counted, which keeps the message short.
    QTest::newRow("80,000 wrong words: the first named, the rest counted")
        << dash << QByteArray("CHOP ") + QByteArray("WRONG ").repeated(80000) << QByteArray()
        << QStringLiteral("and 79995 more words not understood");
    // Whether CHOP should come before or after the keys read would be unclear, so "-" has to stand
    // alone.
    QTest::newRow("- beside other keys")
        << QStringList {QStringLiteral("CHOP"), QStringLiteral("-")} << QByteArray("SIZE")
        << QByteArray() << QStringLiteral("-: reads the keys from standard input");
}

// "-" reads the keys from standard input, all of them checked before the
// first is sent, in one call following the panel's rules.
void TestSend::readsKeysFromStandardInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    Pty pty;
    Call call;
    // Call.run writes this to the program and then closes the channel.
    call.input = input;
    const Result result
        = call.run(QStringList {QStringLiteral("--device"), device(pty)} + arguments);
    // An empty column means refusal, as a call that succeeds here sends at least one byte.
    if (bytes.isEmpty()) {
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        // A few lines, however many words were wrong, and none raw.
        QVERIFY2(result.err.count(QLatin1Char('\n')) <= 8, qPrintable(result.err.left(2000)));
        QVERIFY(!result.err.contains(QChar(0x1b)));
        QVERIFY(result.err.contains(QStringLiteral("nothing sent")));
        QVERIFY(pty.drain().empty());
        return;
    }
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(bytesOf(pty.read(static_cast<size_t>(bytes.size()))), bytes);
    QVERIFY(pty.drain().empty());
}

// --instrument NAME reads the stored port and ports.conf of that
// instrument's folder, and only those; a name that is no folder name is
// refused.
void TestSend::keepsEachInstrumentApart()
{
    Pty first;
    Pty second;
    Call call;
    call.put("ports.conf", QStringLiteral("COM1 = %1\n").arg(device(first)).toUtf8());
    call.put("ZEPHRA.SET", codes({1, 0, 0, 0}));
    // put makes the main folder only, so the instrument's own comes first.
    QVERIFY(QDir().mkpath(call.config() + QStringLiteral("/BENCH-2")));
    // The two folders differ in both port and terminal: mixing the stored port of one with the map
    // of the other would leave the call without a device.
    call.put("BENCH-2/ports.conf", QStringLiteral("COM2 = %1\n").arg(device(second)).toUtf8());
    call.put("BENCH-2/ZEPHRA.SET", codes({2, 0, 0, 0}));

    QCOMPARE(call.run({QStringLiteral("CHOP")}).exitCode, 0);
    // Without --instrument the main folder counts: port 1, the first terminal.
    QCOMPARE(bytesOf(first.read(1)), codes({15}));
    const Result other = call.run(
        {QStringLiteral("--instrument"), QStringLiteral("BENCH-2"), QStringLiteral("SIZE")});
    QCOMPARE(other.exitCode, 0);
    // SIZE went to the second terminal; the drain below shows that the first heard nothing of it.
    QCOMPARE(bytesOf(second.read(1)), codes({62}));
    QVERIFY(first.drain().empty());

    const Result listed
        = call.run({QStringLiteral("--instrument=BENCH-2"), QStringLiteral("--list-ports")});
    QVERIFY2(listed.out.contains(QStringLiteral("COM2: %1").arg(device(second))),
             qPrintable(listed.out));

    // A name with no folder is a slip, never a new instrument with no
    // device: refused in every mode, naming the instruments there are (not
    // a folder whose name is no instrument's).
    QVERIFY(QDir().mkpath(call.config() + QStringLiteral("/lab")));
    // A folder that exists but whose name is not allowed for an instrument: it must be missing
    // from the list in the message.
    QVERIFY(QDir().mkpath(call.config() + QStringLiteral("/a$(b)")));
    for (const QStringList &mode :
         {QStringList {QStringLiteral("CHOP")}, QStringList {QStringLiteral("--check")},
          QStringList {QStringLiteral("--list-ports")}}) {
        const Result unknown = call.run(
            QStringList {QStringLiteral("--instrument"), QStringLiteral("BENCH-3")} + mode);
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY2(
            unknown.err.contains(QStringLiteral("--instrument BENCH-3: no such instrument in %1; "
                                                "the instruments there are BENCH-2, lab")
                                     .arg(call.config())),
            qPrintable(unknown.err));
        QCOMPARE(unknown.out, QString());
    }

    // Names that would lead out of the folder or into another, the empty one, and names that a
    // shell would expand or split. They are refused for their form, whether or not such a folder
    // exists.
    for (const char *bad : {"../zephra", "a/b", "", "..", "a$(b)", "a`b`", "{x,y}", "~x", "a;b"}) {
        const Result refused = call.run(
            {QStringLiteral("--instrument"), QString::fromLatin1(bad), QStringLiteral("CHOP")});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("an instrument name may not")),
                 qPrintable(refused.err));
    }
    // Neither the unknown names nor the refused ones made a call fall back to another instrument's
    // line.
    QVERIFY(first.drain().empty());
    QVERIFY(second.drain().empty());
}

// A program for terminals and machines with no desktop needs no window
// toolkit: ldd shows every shared library the program would load.
void TestSend::linksNoQt()
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(ZEPHRA_SEND_PATH)});
    QVERIFY(ldd.waitForFinished(WAIT_MS));
    QCOMPARE(ldd.exitCode(), 0);
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    // Shows that ldd really listed libraries; with empty output the next check would pass without
    // meaning anything.
    QVERIFY2(libraries.contains(QStringLiteral("libc.so")), qPrintable(libraries));
    QVERIFY2(!libraries.contains(QStringLiteral("libQt")), qPrintable(libraries));
}

void TestSend::zephraSimLogsTheCall()
{
    QProcess sim;
    // The simulator makes its own terminal and prints its path first; each byte it receives adds a
    // line to its log.
    sim.start(QStringLiteral(ZEPHRA_SIM_PATH), QStringList {});
    QVERIFY(sim.waitForStarted(WAIT_MS));
    // Waits until a whole line is there, since output can arrive in pieces, and takes off the line
    // end. If nothing comes in time the result is empty, which fails the checks on it.
    const auto nextLine = [&sim] {
        while (!sim.canReadLine()) {
            if (!sim.waitForReadyRead(WAIT_MS))
                return QString();
        }
        return QString::fromUtf8(sim.readLine()).chopped(1);
    };
    const QString simDevice = nextLine();
    QVERIFY(simDevice.startsWith(QStringLiteral("/dev/")));
    Call call;
    // COM1 is mapped to the simulator's terminal, so the call goes the way a user's would: port
    // name, ports.conf, device.
    call.mapPort(1, simDevice);
    const Result result
        = call.run({QStringLiteral("--port"), QStringLiteral("COM1:"), QStringLiteral("rcall"),
                    QStringLiteral("SIZE"), QStringLiteral("EXT-REF"),
                    QStringLiteral("SHIFT-DOWN:2ms"), QStringLiteral("PHASE-CW:double")});
    QCOMPARE(result.exitCode, 0);
    // Five bytes for five words: rcall and SIZE make one, 82, and the hold of 2 ms makes two, as
    // 1.92 character times round up.
    const struct
    {
        int code;
        const char *keys;
    } expected[] = {{82, "R'CALL then SIZE"},
                    {90, "EXT REF"},
                    {112, "SHIFT down held"},
                    {112, "SHIFT down held"},
                    {124, "PHASE left double-click"}};
    for (const auto &[code, keys] : expected) {
        const QString logged = nextLine();
        // A first field without spaces, the code, two spaces, and the name somewhere behind them.
        // The name is escaped, so its characters are taken literally.
        const QRegularExpression pattern(
            QStringLiteral("^\\S+ +%1  .*%2").arg(code).arg(QRegularExpression::escape(keys)));
        QVERIFY2(logged.contains(pattern), qPrintable(logged));
        QVERIFY2(!logged.contains(QStringLiteral("!!")), qPrintable(logged));
    }
    // Asks the simulator to end in order, so that it still prints its summary; killed outright it
    // could not.
    sim.terminate();
    QVERIFY(sim.waitForFinished(WAIT_MS));
    // The total catches what the loop cannot see: a sixth byte after the five expected lines.
    QVERIFY(sim.readAllStandardOutput().contains("5 bytes received, 0 flagged"));
}

// A full application with widgets is needed here, because some tests drive the real panel; the two
// device and map tests get by without one.
QTEST_MAIN(TestSend)
#include "tst_send.moc"
