// What the panel does before it first shows: it reads the settings file (and
// creates it on the first run), ticks the menu to match, asks for a port when
// none is stored, and reads the port map.
#include "support/settings_bench.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace zephra;
using zephra::test::SettingsBench;

namespace {

const QStringList ASKED_FOR_A_PORT {"box:WHICH SERIAL PORT?", "beep"};
// Port 27 asks nothing at start-up, and the closing code goes nowhere (not
// to the host's own serial ports, which the defaults name).
const QByteArray NO_PORT_NO_QUESTION = QByteArray::fromHex("1b000100");
const QStringList DEFAULT_DEVICES {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};

QStringList eventsOf(const SettingsBench &bench)
{
    QStringList events;
    for (const std::string &event : bench.toolkit.events)
        events << QString::fromStdString(event);
    return events;
}

QStringList tooltipsOf(const SettingsBench &bench)
{
    QStringList tips;
    for (const char *name : {"COM1COM", "COM2COM", "COM3COM", "COM4COM"})
        tips << bench.item(name)->toolTip();
    return tips;
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstRunCreatesTheFileAndAsksForAPort_data();
    void firstRunCreatesTheFileAndAsksForAPort();
    void storedBytesSetTheMenu_data();
    void storedBytesSetTheMenu();
    void secondRunKeepsTheFirstRunsChoices();

    void portMapSetsTheDevices_data();
    void portMapSetsTheDevices();
    void mappedDeviceCarriesTheCommands();
    void portMapErrorComesOnceAfterTheStartUp();
    void portMapThatIsNoFileIsRefused_data();
    void portMapThatIsNoFileIsRefused();
};

void StartupTest::firstRunCreatesTheFileAndAsksForAPort_data()
{
    QTest::addColumn<bool>("folderPresent");
    QTest::newRow("configuration folder present") << true;
    QTest::newRow("configuration folder absent") << false;
}

void StartupTest::firstRunCreatesTheFileAndAsksForAPort()
{
    QFETCH(bool, folderPresent);
    SettingsBench bench;
    if (folderPresent)
        QVERIFY(QDir().mkpath(bench.config));

    bench.start();

    const QFileInfo file(bench.settingsFile());
    QVERIFY(file.isFile());
    QCOMPARE(file.size(), 0);
    QVERIFY(!bench.item("BEEPCOM")->isChecked());
    QCOMPARE(eventsOf(bench), ASKED_FOR_A_PORT); // the box first, then the beep
    QCOMPARE(bench.toolkit.boxes.front().message, std::string("USE 'OPTIONS' TO SPECIFY PORT"));
    QCOMPARE(bench.tickedPorts(), QStringList());
    QVERIFY(bench.form->isVisible());
}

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
    QTest::newRow("1B 00 00 00: a failed port")
        << QByteArray::fromHex("1b000000") << none << 27 << 0 << false << false;
    QTest::newRow("03 00 05 00: beep flag out of range")
        << QByteArray::fromHex("03000500") << QStringList {"COM3COM"} << 3 << 5 << true << false;
    QTest::newRow("00 00 01 00: no port, beep on")
        << QByteArray::fromHex("00000100") << none << 0 << 1 << true << true;
    QTest::newRow("FF FF 00 00: port -1")
        << QByteArray::fromHex("ffff0000") << none << -1 << 0 << false << false;
    QTest::newRow("empty") << QByteArray() << none << 0 << 0 << false << true;
    QTest::newRow("1 byte: port held in part")
        << QByteArray::fromHex("02") << none << 0 << 0 << false << true;
    QTest::newRow("3 bytes: beep held in part")
        << QByteArray::fromHex("040001") << QStringList {"COM4COM"} << 4 << 0 << false << false;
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
    SettingsBench bench;
    bench.put("ZEPHRA.SET", bytes);
    bench.mapPorts();

    Form1 &form = bench.start();

    QCOMPARE(bench.tickedPorts(), ticked);
    QCOMPARE(int(form.PORT_NUMBER), port);
    QCOMPARE(int(form.BEEP_FLAG), beepFlag);
    QCOMPARE(bench.item("BEEPCOM")->isChecked(), beepTicked);
    QCOMPARE(eventsOf(bench), asked ? ASKED_FOR_A_PORT : QStringList());
    QCOMPARE(bench.stored(), bytes); // reading never writes
    QCOMPARE(bench.sentAnywhere(), QByteArray()); // and no command goes out
}

void StartupTest::secondRunKeepsTheFirstRunsChoices()
{
    SettingsBench bench;
    bench.mapPorts();
    bench.start();
    bench.choose("COM3COM");
    bench.choose("BEEPCOM"); // unticked on a first run: now ticked
    bench.stop();

    Form1 &second = bench.start();

    QCOMPARE(bench.tickedPorts(), QStringList {"COM3COM"});
    QVERIFY(bench.item("BEEPCOM")->isChecked());
    QCOMPARE(int(second.PORT_NUMBER), 3);
    QCOMPARE(int(second.BEEP_FLAG), 1);
    QCOMPARE(eventsOf(bench), QStringList());
}

void StartupTest::portMapSetsTheDevices_data()
{
    QTest::addColumn<QByteArray>("conf"); // null: no ports.conf at all
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("message"); // %1 is the file; empty: no box

    QTest::newRow("no ports.conf") << QByteArray() << DEFAULT_DEVICES << QString();
    QTest::newRow("empty ports.conf") << QByteArray("") << DEFAULT_DEVICES << QString();
    QTest::newRow("one mapping, the rest default")
        << QByteArray("COM2 = /dev/ttyUSB0\n")
        << QStringList {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyS3"} << QString();
    QTest::newRow("comments, blank lines, case, colons, CR LF")
        << QByteArray("# USB adapter on the bench\r\n\r\n  com1: = /dev/ttyUSB1  # FTDI\r\n"
                      "COM3:=/dev/serial/by-id/usb-FTDI_A5069RR4-if00-port0\r\n\t\n"
                      "Com4 = /dev/ttyACM0")
        << QStringList {"/dev/ttyUSB1", "/dev/ttyS1",
                        "/dev/serial/by-id/usb-FTDI_A5069RR4-if00-port0", "/dev/ttyACM0"}
        << QString();
    QTest::newRow("bad lines are ignored and named")
        << QByteArray("COM5 = /dev/ttyUSB5\nCOM1 = ttyUSB0\n# fine\nCOM2 /dev/ttyUSB2\n"
                      "COM3 = /dev/ttyUSB3\nPORT4 = /dev/ttyUSB4\n")
        << QStringList {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB3", "/dev/ttyS3"}
        << QStringLiteral("IGNORED LINES 1, 2, 4, 6 OF %1");
    QTest::newRow("one bad line: a key without a device")
        << QByteArray("COM1 = /dev/ttyUSB0\n\ncom2 =\n")
        << QStringList {"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}
        << QStringLiteral("IGNORED LINE 3 OF %1");
}

void StartupTest::portMapSetsTheDevices()
{
    QFETCH(QByteArray, conf);
    QFETCH(QStringList, devices);
    QFETCH(QString, message);
    SettingsBench bench;
    bench.put("ZEPHRA.SET", NO_PORT_NO_QUESTION);
    if (!conf.isNull())
        bench.put("ports.conf", conf);

    bench.start();

    QCOMPARE(tooltipsOf(bench), devices);
    if (message.isEmpty()) {
        QCOMPARE(eventsOf(bench), QStringList());
        return;
    }
    QCOMPARE(bench.toolkit.boxes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(bench.toolkit.boxes[0].message),
             message.arg(bench.path("ports.conf")));
    QCOMPARE(bench.toolkit.boxes[0].title, std::string("PORT MAP ERROR"));
}

void StartupTest::mappedDeviceCarriesTheCommands()
{
    SettingsBench bench;
    bench.put("ZEPHRA.SET", QByteArray::fromHex("03000000"));
    const QString device = QString::fromStdString(bench.ptys[2].devicePath());
    bench.put("ports.conf", ("# the bench\ncom3: = " + device + "\n").toUtf8());
    bench.start();

    bench.click("CHOP_COM");

    QCOMPARE(bench.ptys[2].read(1), std::vector<unsigned char> {15});
    QCOMPARE(eventsOf(bench), QStringList());
}

void StartupTest::portMapErrorComesOnceAfterTheStartUp()
{
    SettingsBench bench;
    bench.put("ports.conf", "COM1 = /dev/ttyUSB0\nCOM9 = /dev/ttyUSB9\nnonsense\n");
    bench.start();

    QCOMPARE(eventsOf(bench), ASKED_FOR_A_PORT + QStringList {"box:PORT MAP ERROR"});
    QCOMPARE(QString::fromStdString(bench.toolkit.boxes.back().message),
             QStringLiteral("IGNORED LINES 2, 3 OF %1").arg(bench.path("ports.conf")));

    // Hidden and shown again, or used, the panel does not read the map again.
    bench.form->hide();
    bench.form->show();
    bench.choose("COM1COM");
    QCOMPARE(eventsOf(bench), ASKED_FOR_A_PORT + QStringList {"box:PORT MAP ERROR"});
    QCOMPARE(bench.item("COM1COM")->toolTip(), QStringLiteral("/dev/ttyUSB0"));
}

enum class NoFile { Folder, Fifo, LinkToDevZero };
Q_DECLARE_METATYPE(NoFile)

void StartupTest::portMapThatIsNoFileIsRefused_data()
{
    QTest::addColumn<NoFile>("kind");
    QTest::newRow("a folder") << NoFile::Folder;
    QTest::newRow("a FIFO with no writer") << NoFile::Fifo;
    QTest::newRow("a link to /dev/zero") << NoFile::LinkToDevZero;
}

// Reading any of these as a file would block or never end: the start-up
// would hang before the window shows.
void StartupTest::portMapThatIsNoFileIsRefused()
{
    QFETCH(NoFile, kind);
    SettingsBench bench;
    bench.put("ZEPHRA.SET", NO_PORT_NO_QUESTION);
    const QString conf = bench.path("ports.conf");
    const QByteArray native = QFile::encodeName(conf);
    switch (kind) {
    case NoFile::Folder:
        QVERIFY(QDir().mkpath(conf));
        break;
    case NoFile::Fifo:
        QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        break;
    case NoFile::LinkToDevZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), conf));
        break;
    }

    bench.start();

    QVERIFY(bench.form->isVisible());
    QCOMPARE(eventsOf(bench), QStringList {"box:PORT MAP ERROR"});
    QCOMPARE(QString::fromStdString(bench.toolkit.boxes[0].message),
             QStringLiteral("CAN'T READ %1").arg(conf));
    QCOMPARE(tooltipsOf(bench), DEFAULT_DEVICES);
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
