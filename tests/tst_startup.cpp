// What the panel does before it first shows: it reads the settings file (and
// creates it on the first run), ticks the menu to match, asks for a port when
// none is stored, and reads the port map.
#include "settings/port_map.h"
#include "support/file_access.h"
#include "support/obstacle.h"
#include "support/settings_fixture.h"

#include <QFileInfo>

#include <climits>

#include <sys/stat.h>

using namespace zephra;
using zephra::test::SettingsFixture;

namespace {

// An event for a box carries the box's title, not its message: the message of this same box,
// checked in firstRunAsksForAPort(), is USE 'OPTIONS' TO SPECIFY PORT.
const QStringList ASKED_FOR_A_PORT {"box:WHICH SERIAL PORT?", "beep"};
// Port 27 asks nothing at start-up, and the closing code goes nowhere.
const QByteArray NO_PORT_NO_QUESTION = QByteArray::fromHex("1b000100");
// No port has a device until the user names one: each tip says how.
const QStringList UNNAMED {"unnamed", "unnamed", "unnamed", "unnamed"};

// Turns the recorded events into a list that QCOMPARE can check whole, so a missing event, an
// extra one or a changed order fails the test.
QStringList eventsOf(const SettingsFixture &fixture)
{
    QStringList events;
    for (const std::string &event : fixture.toolkit.events)
        events << QString::fromStdString(event);
    return events;
}

// The device each port item's tip names, "none" for a port a line of the
// map could not give one, "unnamed" for a port nothing names.
QStringList tooltipsOf(const SettingsFixture &fixture)
{
    QStringList tips;
    for (int port = 1; port <= 4; ++port) {
        // Port 1 gives the item name COM1COM, port 4 gives COM4COM.
        const QString tip
            = fixture.item(QStringLiteral("COM%1COM").arg(port).toLatin1())->toolTip();
        // Only the two known openings are shortened. Any other tip goes into the list word for
        // word, so a device path is compared in full and an unexpected text shows up in the
        // failure report.
        if (tip.startsWith(QStringLiteral("no device: ")))
            tips << QStringLiteral("none");
        else if (tip.startsWith(QStringLiteral("COM%1: has no device; give it one").arg(port)))
            tips << QStringLiteral("unnamed");
        else
            tips << tip;
    }
    return tips;
}

// Expected when the map as a whole is refused. It differs from UNNAMED on purpose: with a map that
// could not be read, a port counts as one the map failed to give a device, not as one nobody has
// named.
const QStringList NO_DEVICES {"none", "none", "none", "none"};

} // namespace

// Qt Test runs the private slots as tests and calls a slot once for each row of the slot of the
// same name ending in _data. Each test builds its own SettingsFixture, so no settings, map or
// events pass from one row to the next.
class StartupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstRunAsksForAPort_data();
    void firstRunAsksForAPort();
    void storedBytesSetTheMenu_data();
    void storedBytesSetTheMenu();
    void secondRunKeepsTheFirstRunsChoices();

    void portMapSetsTheDevices_data();
    void portMapSetsTheDevices();
    void mappedDeviceCarriesTheCommands();
    void portMapErrorComesOnceAfterTheStartUp();
    void portMapThatIsNoFileIsRefused_data();
    void portMapThatIsNoFileIsRefused();
    void portMapOverTheSizeLimitIsRefused_data();
    void portMapOverTheSizeLimitIsRefused();
    void aPortTheMapCannotReadSendsNowhere_data();
    void aPortTheMapCannotReadSendsNowhere();
    void aPortNeverChosenOrLostSaysSoInWords();
    void aPortNobodyNamedSaysHowToNameIt();
};

void StartupTest::firstRunAsksForAPort_data()
{
    // QFETCH finds a column by this name and type, so the two must agree with the variable
    // declared in the test.
    QTest::addColumn<bool>("folderPresent");
    QTest::newRow("configuration folder present") << true;
    QTest::newRow("configuration folder absent") << false;
}

void StartupTest::firstRunAsksForAPort()
{
    QFETCH(bool, folderPresent);
    SettingsFixture fixture;
    // The folder must exist before start(), because the start-up decides then whether it can
    // create the settings file.
    if (folderPresent)
        QVERIFY(QDir().mkpath(fixture.config));

    fixture.start();

    // An empty settings file where the folder is; the folder itself comes
    // with the first setting saved.
    QCOMPARE(QFileInfo::exists(fixture.settingsFile()), folderPresent);
    // QFileInfo::size() gives 0 for a missing file too, so the size says something only together
    // with the existence check above.
    if (folderPresent)
        QCOMPARE(QFileInfo(fixture.settingsFile()).size(), 0);
    QCOMPARE(QFileInfo::exists(fixture.config), folderPresent);
    QVERIFY(!fixture.item("BEEPCOM")->isChecked());
    QCOMPARE(eventsOf(fixture), ASKED_FOR_A_PORT); // the box first, then the beep
    QCOMPARE(fixture.toolkit.boxes.front().message, std::string("USE 'OPTIONS' TO SPECIFY PORT"));
    QCOMPARE(fixture.tickedPorts(), QStringList());
    QVERIFY(fixture.form->isVisible());
}

// The rows show the layout: two 16-bit numbers, low byte first, the port and then the beep flag.
// 03 00 05 00 is port 3 and flag 5. The panel asks for a port only in the rows where the port
// comes out as 0.
void StartupTest::storedBytesSetTheMenu_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("beepFlag");
    QTest::addColumn<bool>("beepTicked");
    QTest::addColumn<bool>("asked");

    const QStringList none;
    QTest::newRow("02 00 01 00") << QByteArray::fromHex("02000100") << QStringList {"COM2COM"} << 2
                                 << 1 << true << false;
    // 0x1B is 27, the number a failed command leaves as the port. It ticks no item, yet it is not
    // 0, so no question comes.
    QTest::newRow("1B 00 00 00: a failed port")
        << QByteArray::fromHex("1b000000") << none << 27 << 0 << false << false;
    // A flag other than 0 ticks the item, and the number itself is kept: the state holds 5, not 1.
    QTest::newRow("03 00 05 00: beep flag out of range")
        << QByteArray::fromHex("03000500") << QStringList {"COM3COM"} << 3 << 5 << true << false;
    QTest::newRow("00 00 01 00: no port, beep on")
        << QByteArray::fromHex("00000100") << none << 0 << 1 << true << true;
    // The port is signed: FF FF reads as -1, not 65535. Like 27, it ticks nothing and asks
    // nothing.
    QTest::newRow("FF FF 00 00: port -1")
        << QByteArray::fromHex("ffff0000") << none << -1 << 0 << false << false;
    QTest::newRow("empty") << QByteArray() << none << 0 << 0 << false << true;
    // A number with only one of its two bytes present counts as 0. The lone 02 therefore does not
    // select COM2, and the panel asks.
    QTest::newRow("1 byte: port held in part")
        << QByteArray::fromHex("02") << none << 0 << 0 << false << true;
    // The port, 04 00, is complete and is used; the flag has only its low byte 01 and stays 0.
    QTest::newRow("3 bytes: beep held in part")
        << QByteArray::fromHex("040001") << QStringList {"COM4COM"} << 4 << 0 << false << false;
    // Bytes after the fourth have no effect on the state, and the test's last checks expect them
    // to be still in the file.
    QTest::newRow("6 bytes") << QByteArray::fromHex("01000000aabb") << QStringList {"COM1COM"} << 1
                             << 0 << false << false;
}

void StartupTest::storedBytesSetTheMenu()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, ticked);
    QFETCH(int, port);
    QFETCH(int, beepFlag);
    QFETCH(bool, beepTicked);
    QFETCH(bool, asked);
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", bytes);
    // The map has to be in place before start(), since the panel reads it while starting.
    fixture.mapPorts();

    Form1 &form = fixture.start();

    QCOMPARE(fixture.tickedPorts(), ticked);
    QCOMPARE(int(form.session().state().PORT_NUMBER), port);
    QCOMPARE(int(form.session().state().BEEP_FLAG), beepFlag);
    QCOMPARE(fixture.item("BEEPCOM")->isChecked(), beepTicked);
    QCOMPARE(eventsOf(fixture), asked ? ASKED_FOR_A_PORT : QStringList());
    QCOMPARE(fixture.stored(), bytes); // reading never writes
    QCOMPARE(fixture.sentAnywhere(), QByteArray()); // and no command goes out
}

// Runs the panel twice on one fixture, so what the second run shows can only come from the file
// the first run saved.
void StartupTest::secondRunKeepsTheFirstRunsChoices()
{
    SettingsFixture fixture;
    fixture.mapPorts();
    fixture.start();
    fixture.choose("COM3COM");
    fixture.choose("BEEPCOM"); // unticked on a first run: now ticked
    fixture.stop();

    Form1 &second = fixture.start();

    QCOMPARE(fixture.tickedPorts(), QStringList {"COM3COM"});
    QVERIFY(fixture.item("BEEPCOM")->isChecked());
    QCOMPARE(int(second.session().state().PORT_NUMBER), 3);
    QCOMPARE(int(second.session().state().BEEP_FLAG), 1);
    // The first run had no settings file and asked for a port. The empty list therefore stands for
    // the second run alone, which finds port 3 stored and has nothing to ask.
    QCOMPARE(eventsOf(fixture), QStringList());
}

void StartupTest::portMapSetsTheDevices_data()
{
    QTest::addColumn<QByteArray>("conf"); // null: no ports.conf at all
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("message"); // %1 is the file; empty: no box

    QTest::newRow("no ports.conf") << QByteArray() << UNNAMED << QString();
    // QByteArray("") is empty but not null, unlike the QByteArray() of the row above, so the test
    // does write a file here, one of zero bytes.
    QTest::newRow("empty ports.conf") << QByteArray("") << UNNAMED << QString();
    QTest::newRow("one mapping, the rest unnamed")
        << QByteArray("COM2 = /dev/ttyUSB0\n")
        << QStringList {"unnamed", "/dev/ttyUSB0", "unnamed", "unnamed"} << QString();
    // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
    // and the C of COM1 is one.
    QTest::newRow("a byte-order mark before the first line")
        << QByteArray("\xEF\xBB\xBF"
                      "COM1 = /dev/ttyUSB0\r\n")
        << QStringList {"/dev/ttyUSB0", "unnamed", "unnamed", "unnamed"} << QString();
    // Also covers a last line without a line end, and a device followed by a comment, which must
    // not become part of the path.
    QTest::newRow("comments, blank lines, case, colons, CR LF")
        << QByteArray("# USB adapter on the fixture\r\n\r\n  com1: = /dev/ttyUSB1  # FTDI\r\n"
                      "COM3:=/dev/serial/by-id/usb-FTDI_A5069RR4-if00-port0\r\n\t\n"
                      "Com4 = /dev/ttyACM0")
        << QStringList {"/dev/ttyUSB1", "unnamed", "/dev/serial/by-id/usb-FTDI_A5069RR4-if00-port0",
                        "/dev/ttyACM0"}
        << QString();
    QTest::newRow("bad lines leave ports without a device, others are ignored")
        << QByteArray("COM1 = ttyUSB0\n# fine\nCOM2 /dev/ttyUSB2\n"
                      "COM3 = /dev/ttyUSB3\nPORT4 = /dev/ttyUSB4\n")
        << QStringList {"none", "none", "/dev/ttyUSB3", "unnamed"}
        << QStringLiteral("CAN'T USE LINES 1, 3, 5 OF %1");
    // COM5 is none of the four ports, so the bad line takes a device from nobody. A single bad
    // line also changes the wording from LINES to LINE.
    QTest::newRow("a port outside COM1 to COM4")
        << QByteArray("COM5 = /dev/ttyUSB5\nCOM3 = /dev/ttyUSB3\n")
        << QStringList {"unnamed", "unnamed", "/dev/ttyUSB3", "unnamed"}
        << QStringLiteral("CAN'T USE LINE 1 OF %1");
    // The blank line counts, which makes the bad line number 3. It names COM2, so that port is
    // "none" and not "unnamed".
    QTest::newRow("one bad line: a key without a device")
        << QByteArray("COM1 = /dev/ttyUSB0\n\ncom2 =\n")
        << QStringList {"/dev/ttyUSB0", "none", "unnamed", "unnamed"}
        << QStringLiteral("CAN'T USE LINE 3 OF %1");
    // The slash and PATH_MAX letters make a path of PATH_MAX + 1 characters, over a limit that has
    // to hold the closing null as well.
    QTest::newRow("a device path longer than the system takes")
        << "COM1 = /" + QByteArray(PATH_MAX, 'a') + "\nCOM2 = /dev/ttyUSB2\n"
        << QStringList {"none", "/dev/ttyUSB2", "unnamed", "unnamed"}
        << QStringLiteral("CAN'T USE LINE 1 OF %1");
    // Ten is the largest number of bad lines the message still lists in full; the next row goes
    // one past it. None of these lines names a port, so all four stay unnamed.
    QTest::newRow("ten bad lines, all named")
        << QByteArray("nonsense\n").repeated(10) << UNNAMED
        << QStringLiteral("CAN'T USE LINES 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 OF %1");
    QTest::newRow("eleven bad lines: ten named, one counted")
        << QByteArray("nonsense\n").repeated(11) << UNNAMED
        << QStringLiteral("CAN'T USE LINES 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 AND 1 MORE OF %1");
    // Named one by one, these made a box ten thousand pixels high.
    QTest::newRow("ten thousand bad lines, a mapping among them")
        << QByteArray("#\nx\n").repeated(5000) + "COM4 = /dev/ttyUSB4\n"
            + QByteArray("x\n").repeated(5000)
        << QStringList {"unnamed", "unnamed", "unnamed", "/dev/ttyUSB4"}
        << QStringLiteral("CAN'T USE LINES 2, 4, 6, 8, 10, 12, 14, 16, 18, 20 AND 9990 MORE OF %1");
    // The longest file read: a mapping on its very last line still counts.
    const QByteArray tail = "COM3 = /dev/ttyUSB3\n";
    // The parts add up to the limit: MAX_FILE_BYTES - 20 - 1 comment signs, one line end, and the
    // 20 bytes of tail. One byte more is refused, as portMapOverTheSizeLimitIsRefused() checks.
    QTest::newRow("exactly the size limit")
        << QByteArray("#").repeated(int(PortMap::MAX_FILE_BYTES) - tail.size() - 1) + "\n" + tail
        << QStringList {"unnamed", "unnamed", "/dev/ttyUSB3", "unnamed"} << QString();
}

void StartupTest::portMapSetsTheDevices()
{
    QFETCH(QByteArray, conf);
    QFETCH(QStringList, devices);
    QFETCH(QString, message);
    SettingsFixture fixture;
    // With port 27 stored, the start-up question adds no event, so every event and box seen below
    // comes from the map.
    fixture.put("ZEPHRA.SET", NO_PORT_NO_QUESTION);
    // Null and empty differ here: null leaves the file out, empty creates it.
    if (!conf.isNull())
        fixture.put("ports.conf", conf);

    fixture.start();

    QCOMPARE(tooltipsOf(fixture), devices);
    // No message means no box at all, so the test must end here: the checks below read boxes[0].
    if (message.isEmpty()) {
        QCOMPARE(eventsOf(fixture), QStringList());
        return;
    }
    // A failed QCOMPARE leaves the test, so boxes[0] is read only when there is exactly one box.
    QCOMPARE(fixture.toolkit.boxes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(fixture.toolkit.boxes[0].message),
             message.arg(fixture.path("ports.conf")));
    QCOMPARE(fixture.toolkit.boxes[0].title, std::string("PORT MAP ERROR"));
}

// Follows a device from the map to the line: the map gives COM3 a pseudo-terminal, the stored port
// selects COM3, and the byte of a click must arrive at that terminal.
void StartupTest::mappedDeviceCarriesTheCommands()
{
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", QByteArray::fromHex("03000000"));
    // The terminals count from 0 and the ports from 1, so COM3 has ptys[2].
    const QString device = QString::fromStdString(fixture.ptys[2].devicePath());
    fixture.put("ports.conf", ("# the fixture\ncom3: = " + device + "\n").toUtf8());
    fixture.start();

    fixture.click("CHOP_COM");

    QCOMPARE(fixture.ptys[2].read(1), std::vector<unsigned char> {15});
    // The stored beep flag is 0, so a click that succeeds leaves no event: no box and no beep.
    QCOMPARE(eventsOf(fixture), QStringList());
}

void StartupTest::portMapErrorComesOnceAfterTheStartUp()
{
    SettingsFixture fixture;
    fixture.put("ports.conf", "COM1 = /dev/ttyUSB0\nCOM9 = /dev/ttyUSB9\nnonsense\n");
    fixture.start();

    QCOMPARE(eventsOf(fixture), ASKED_FOR_A_PORT + QStringList {"box:PORT MAP ERROR"});
    // The map error is the second box, after the port question, hence back() and not front().
    QCOMPARE(QString::fromStdString(fixture.toolkit.boxes.back().message),
             QStringLiteral("CAN'T USE LINES 2, 3 OF %1").arg(fixture.path("ports.conf")));
    // The details say why, line by line, in the words zephra-send uses.
    QCOMPARE(QString::fromStdString(fixture.toolkit.boxes.back().details),
             QStringLiteral("%1, line 2: COM9 is none of COM1 to COM4; a line reads like COM1 = "
                            "/dev/ttyUSB0\n%1, line 3: not understood, ignored; a line reads "
                            "like COM1 = /dev/ttyUSB0")
                 .arg(fixture.path("ports.conf")));

    // Hidden and shown again, or used, the panel does not read the map again.
    fixture.form->hide();
    fixture.form->show();
    fixture.choose("COM1COM");
    // The same whole list as before: a second reading of the map would add another box at its end.
    QCOMPARE(eventsOf(fixture), ASKED_FOR_A_PORT + QStringList {"box:PORT MAP ERROR"});
    QCOMPARE(fixture.item("COM1COM")->toolTip(), QStringLiteral("/dev/ttyUSB0"));
}

using zephra::test::Obstacle;

void StartupTest::portMapThatIsNoFileIsRefused_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("a folder") << Obstacle::Folder;
    // Opening a FIFO to read waits until somebody opens it to write, so this row would block
    // already at the open. /dev/zero in the next row opens at once but has no end to reach.
    QTest::newRow("a FIFO with no writer") << Obstacle::Fifo;
    QTest::newRow("a link to /dev/zero") << Obstacle::LinkToDevZero;
}

// Reading any of these as a file would block or never end: the start-up
// would hang before the window shows.
void StartupTest::portMapThatIsNoFileIsRefused()
{
    QFETCH(Obstacle, obstacle);
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", NO_PORT_NO_QUESTION);
    const QString conf = fixture.path("ports.conf");
    // Checked because without the obstacle there would be no ports.conf, and the test would be
    // trying the harmless case of a missing map.
    QVERIFY(zephra::test::putObstacle(conf, obstacle));

    fixture.start();

    QVERIFY(fixture.form->isVisible());
    QCOMPARE(eventsOf(fixture), QStringList {"box:PORT MAP ERROR"});
    QCOMPARE(QString::fromStdString(fixture.toolkit.boxes[0].message),
             QStringLiteral("CAN'T READ %1").arg(conf));
    // The ports are "none" here, while a missing map leaves them "unnamed": a map that is there
    // but cannot be read is not treated as absent.
    QCOMPARE(tooltipsOf(fixture), NO_DEVICES);
}

// Three ways past the limit. The first two show in the file's size. The last reports size 0, so a
// check of the size alone would let it through; the bytes have to be counted while they are read.
enum class TooLong { OneByteOver, SparseGigabyte, EndlessProcFile };
// Lets addColumn() and QFETCH carry the enum in a test table; it has to come after the full
// definition and before the first use.
Q_DECLARE_METATYPE(TooLong)

void StartupTest::portMapOverTheSizeLimitIsRefused_data()
{
    QTest::addColumn<TooLong>("kind");
    QTest::newRow("one byte over") << TooLong::OneByteOver;
    QTest::newRow("a sparse gigabyte") << TooLong::SparseGigabyte;
    QTest::newRow("a link to a /proc file of size 0 that never ends") << TooLong::EndlessProcFile;
}

// Read whole, these took gigabytes or never ended; the box names the limit.
void StartupTest::portMapOverTheSizeLimitIsRefused()
{
    QFETCH(TooLong, kind);
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", NO_PORT_NO_QUESTION);
    const QString conf = fixture.path("ports.conf");
    switch (kind) {
    case TooLong::OneByteOver:
        // The mapping line takes 20 bytes, then comes one comment sign and MAX_FILE_BYTES - 20
        // more: one byte over the limit.
        fixture.put("ports.conf",
                    "COM1 = /dev/ttyUSB0\n#"
                        + QByteArray("#").repeated(int(PortMap::MAX_FILE_BYTES) - 20));
        break;
    case TooLong::SparseGigabyte: {
        // Starts with a good mapping, so that the test can tell a refused file from one whose
        // beginning was used.
        fixture.put("ports.conf", "COM1 = /dev/ttyUSB0\n");
        QFile file(conf);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Growing the file to 2^30 bytes leaves a hole after the mapping line, so it takes hardly
        // any disk space on file systems with sparse files.
        QVERIFY(file.resize(qint64(1) << 30));
        break;
    }
    case TooLong::EndlessProcFile:
        // QFile::link() takes the target first and the name of the new link second.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/pagemap"), conf));
        break;
    }

    fixture.start();

    QVERIFY(fixture.form->isVisible());
    QCOMPARE(eventsOf(fixture), QStringList {"box:PORT MAP ERROR"});
    QCOMPARE(QString::fromStdString(fixture.toolkit.boxes[0].message),
             QStringLiteral("CAN'T READ %1: LONGER THAN 64 KB").arg(conf));
    // COM1 has no device either, although two of the files open with a good line for it: a file
    // over the limit is refused whole.
    QCOMPARE(tooltipsOf(fixture), NO_DEVICES);
}

// No means the file itself can be read and the fault lies in one of its lines. The other values
// say what keeps the whole file from being read.
enum class Unreadable { No, ModeZero, OverTheLimit, Fifo, LinkLoop };
Q_DECLARE_METATYPE(Unreadable)

void StartupTest::aPortTheMapCannotReadSendsNowhere_data()
{
    QTest::addColumn<QByteArray>("conf"); // %2 is COM2:'s terminal
    QTest::addColumn<Unreadable>("kind");
    QTest::addColumn<QString>("reason"); // %1 is the file's path
    QTest::addColumn<QString>("failure"); // the click's reason, where it is another
    // Adds one row. Without a failure text the click is expected to give the same reason as the
    // start-up, so only a row where the two differ passes the fifth argument.
    const auto row = [](const char *name, const char *conf, Unreadable kind, const char *reason,
                        const char *failure = nullptr) {
        QTest::newRow(name) << QByteArray(conf) << kind << QString::fromUtf8(reason)
                            << QString::fromUtf8(failure ? failure : reason);
    };
    row("a relative path", "COM1 = dev/ttyUSB0\n", Unreadable::No,
        "%1, line 1: \"dev/ttyUSB0\" is not an absolute path");
    row("a bare name", "COM1 = ttyUSB0\n", Unreadable::No,
        "%1, line 1: \"ttyUSB0\" is not an absolute path");
    row("an unknown scheme", "COM1 = ftp://x:1\n", Unreadable::No,
        "%1, line 1: \"ftp://x:1\": no such kind of port as ftp://");
    // No default to lose: the line is told at start-up, and COM1: is a port
    // nothing names.
    row("a port number out of range", "COM2 = %2\nCOM7 = %2\n", Unreadable::No,
        "%1, line 2: COM7 is none of COM1 to COM4", "COM1: has no device; give it one");
    row("a byte-order mark inside the file",
        "COM2 = %2\n\xEF\xBB\xBF"
        "COM1 = %2\n",
        Unreadable::No, "%1, line 2: not understood; a line reads like COM1 = /dev/ttyUSB0");
    // The keys are the same port despite the case and the colon. The first line does not win: COM1
    // is left without a device.
    row("a duplicate line", "COM1 = %2\ncom1: = /dev/ttyUSB1\n", Unreadable::No,
        "%1, line 2: COM1 is set again, differently from line 1");
    row("trailing junk", "COM1 = %2 9600,N,8,1\n", Unreadable::No,
        "%1, line 1: \"9600,N,8,1\" after the device");
    // The mapping itself is good in this row and the next, so the refusal can only come from the
    // state of the file.
    row("mode 000", "COM1 = %2\n", Unreadable::ModeZero, "cannot read %1: permission denied");
    row("over 64 KB", "COM1 = %2\n", Unreadable::OverTheLimit, "cannot read %1: longer than 64 KB");
    row("a FIFO", "", Unreadable::Fifo, "cannot read %1: not a regular file");
    row("a symbolic link loop", "", Unreadable::LinkLoop,
        "cannot read %1: too many levels of symbolic links");
}

// A click on COM1: sends nothing anywhere (no device is even tried), shows the box as it always
// was, and the box's details give the reason, which names the line.
void StartupTest::aPortTheMapCannotReadSendsNowhere()
{
    QFETCH(QByteArray, conf);
    QFETCH(Unreadable, kind);
    QFETCH(QString, reason);
    QFETCH(QString, failure);
    SettingsFixture fixture;
    // Port 1 with the beep off: the click goes to COM1, and no beep gets into the events.
    fixture.put("ZEPHRA.SET", QByteArray::fromHex("01000000"));
    const QString path = fixture.path("ports.conf");
    // Where a line has %2 it names a real terminal, so a command sent in spite of the fault would
    // arrive there and show in sentAnywhere().
    conf.replace("%2", QByteArray::fromStdString(fixture.ptys[1].devicePath()));
    // Filled only for ModeZero, and held in an optional so that it can be ended before the test
    // does.
    std::optional<zephra::test::WithoutFileAccessOverride> asAUser;
    switch (kind) {
    case Unreadable::No:
        fixture.put("ports.conf", conf);
        break;
    case Unreadable::ModeZero:
        fixture.put("ports.conf", conf);
        QVERIFY(QFile::setPermissions(path, {}));
        // Root reads a file whatever its mode, so that power is given up before the panel starts.
        // If it cannot be, the row is skipped, as the map would simply be read.
        asAUser.emplace();
        if (::geteuid() == 0 && !asAUser->active())
            QSKIP("root that cannot give up its power over file permissions");
        break;
    case Unreadable::OverTheLimit:
        // The limit's worth of comment signs comes on top of the mapping line, so the file is over
        // by the length of that line.
        fixture.put("ports.conf", conf + QByteArray(int(PortMap::MAX_FILE_BYTES), '#'));
        break;
    case Unreadable::Fifo:
        QVERIFY(zephra::test::putObstacle(path, zephra::test::Obstacle::Fifo));
        break;
    case Unreadable::LinkLoop:
        // The link points at itself, so following it ends in the system's error for too many
        // levels of links.
        QVERIFY(QFile::link(path, path));
        break;
    }
    fixture.start();
    // The lowered rights are needed only while start() reads the map; the click below runs with
    // the usual ones.
    asAUser.reset();
    QCOMPARE(eventsOf(fixture), QStringList {"box:PORT MAP ERROR"});
    // Looks for the reason inside the details instead of comparing them whole, and prints the
    // details if it is not there.
    QVERIFY2(fixture.toolkit.boxes[0].details.find(reason.arg(path).toStdString())
                 != std::string::npos,
             fixture.toolkit.boxes[0].details.c_str());

    fixture.click("CHOP_COM");

    QCOMPARE(fixture.sentAnywhere(), QByteArray());
    QVERIFY(fixture.form->lastFailure().device.empty()); // nothing was opened
    // The first box is the map error from the start-up, the second the answer to the click.
    QCOMPARE(fixture.toolkit.boxes.size(), size_t(2));
    const auto &box = fixture.toolkit.boxes[1];
    QCOMPARE(box.message, std::string("CAN'T OPEN SPECIFIED PORT"));
    QCOMPARE(box.title, std::string("SERIAL PORT ERROR"));
    QVERIFY2(QString::fromStdString(box.details).contains(failure.arg(path)), box.details.c_str());
    // The failed click replaces port 1 with 27, the marker for a port that must be chosen again.
    QCOMPARE(int(fixture.form->session().state().PORT_NUMBER), 27);
}

// A port nothing names opens nothing: the box is as it always was, and its
// details say how to give the port a device.
void StartupTest::aPortNobodyNamedSaysHowToNameIt()
{
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", QByteArray::fromHex("01000000"));
    // COM2 gets a live terminal, so a command for COM1 that strayed to another port's device would
    // be noticed.
    fixture.put("ports.conf",
                QByteArray("COM2 = ") + QByteArray::fromStdString(fixture.ptys[1].devicePath()));
    fixture.start();
    // A stored port without a device is no reason for a box at start-up; the user hears of it at
    // the first click.
    QCOMPARE(eventsOf(fixture), QStringList());

    fixture.click("CHOP_COM");

    QCOMPARE(fixture.sentAnywhere(), QByteArray());
    QCOMPARE(fixture.toolkit.boxes.size(), size_t(1));
    const auto &box = fixture.toolkit.boxes[0];
    QCOMPARE(box.message, std::string("CAN'T OPEN SPECIFIED PORT"));
    QCOMPARE(box.title, std::string("SERIAL PORT ERROR"));
    QCOMPARE(QString::fromStdString(box.details),
             QStringLiteral("COM1: has no device; give it one in PORT DEVICES... (the panel's "
                            "OPTIONS menu) or with the line \"COM1 = /dev/ttyUSB0\" in %1")
                 .arg(fixture.path("ports.conf")));
    QCOMPARE(int(fixture.form->session().state().PORT_NUMBER), 27);
}

// Port 0 before any choice, 27 after a failure: neither is a port to name.
void StartupTest::aPortNeverChosenOrLostSaysSoInWords()
{
    // Clicks twice without choosing a port. The first click finds port 0 and fails, which sets the
    // port to 27, so the second gets a different explanation.
    SettingsFixture fixture;
    fixture.mapPorts();
    fixture.start(); // no settings file yet: port 0
    fixture.click("CHOP_COM");
    // The start-up question already left a box, so the click's box is the last one.
    QCOMPARE(fixture.toolkit.boxes.back().details,
             std::string("no port is chosen yet: choose one in OPTIONS, SET COM PORT"));
    fixture.click("CHOP_COM"); // now the failure marker
    QCOMPARE(fixture.toolkit.boxes.back().details,
             std::string("the last command failed, so the port must be chosen again (OPTIONS, "
                         "SET COM PORT)"));
    QCOMPARE(fixture.sentAnywhere(), QByteArray());
}

// Makes the main() that runs the slots. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
