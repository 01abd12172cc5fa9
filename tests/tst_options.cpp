// The OPTIONS menu: each choice takes effect at once and is saved at once;
// the settings file's bytes are read back directly from disk.
#include "support/file_access.h"
#include "support/obstacle.h"
#include "support/settings_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace zephra;
using zephra::test::BusyPort;
using zephra::test::SettingsFixture;
using zephra::test::WithoutFileAccessOverride;

namespace {

using Bytes = std::vector<unsigned char>;
using Boxes = std::vector<test::RecordingToolkit::Box>;

// Expected when a choice can't be written to disk. The choice still holds in memory, so the tests
// compare this box and the session state separately.
const test::RecordingToolkit::Box SAVE_FAILED {"CAN'T SAVE SETTINGS", "SETTINGS ERROR"};
const test::RecordingToolkit::Box ASK_FOR_PORT {"USE 'OPTIONS' TO SPECIFY PORT",
                                                "WHICH SERIAL PORT?"};
const test::RecordingToolkit::Box SEND_FAILED {"CAN'T OPEN SPECIFIED PORT", "SERIAL PORT ERROR"};

// What lies at a path: its type, and its size when it is a file.
QString whatIsAt(const QString &path)
{
    // lstat looks at a link itself and doesn't follow it. The link to /dev/zero is therefore
    // described as a link, and swapping it for a plain file would change the answer.
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("nothing");
    if (S_ISREG(info.st_mode))
        return QStringLiteral("file of %1 bytes").arg(info.st_size);
    return QStringLiteral("type %1").arg(info.st_mode & S_IFMT, 0, 8);
}
} // namespace

// Each test builds its own SettingsFixture, puts bytes or an obstacle at the settings path, maps
// the ports and only then starts the form, because the settings are loaded at start. It then works
// the menu and compares three things that can differ: the session state, the ticked items and the
// bytes on disk. The file begins with two 16-bit fields, low byte first: the port, then the beep
// flag. So 02000100 means port 2 with the beep on. Qt Test runs a slot once per row of the slot
// with the same name plus _data.
class OptionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void beepItemSavesWithoutBeeping();
    void portItemTicksOnlyItselfAndBeepsWhenTicked_data();
    void portItemTicksOnlyItselfAndBeepsWhenTicked();
    void saveWritesTheTwoFieldsOnly_data();
    void saveWritesTheTwoFieldsOnly();
    void portChoiceAfterAFailedSendRedirectsCommands_data();
    void portChoiceAfterAFailedSendRedirectsCommands();
    void saveAfterAFailedSendKeepsThePort_data();
    void saveAfterAFailedSendKeepsThePort();
    void unusableSettingsPathKeepsThePanelWorking_data();
    void unusableSettingsPathKeepsThePanelWorking();
    void readOnlySettingsFileIsReadButNotWritten();
};

void OptionsTest::beepItemSavesWithoutBeeping()
{
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", QByteArray::fromHex("02000100"));
    fixture.mapPorts();
    Form1 &form = fixture.start();

    // The flag goes from 1 to 0, and only the third byte of the file changes. Choosing the item
    // again below restores the first contents, and even switching the beep on makes no sound.
    fixture.choose("BEEPCOM");
    QVERIFY(!fixture.item("BEEPCOM")->isChecked());
    QCOMPARE(int(form.session().state().BEEP_FLAG), 0);
    QCOMPARE(fixture.stored(), QByteArray::fromHex("02000000"));

    fixture.choose("BEEPCOM");
    QVERIFY(fixture.item("BEEPCOM")->isChecked());
    QCOMPARE(fixture.stored(), QByteArray::fromHex("02000100"));

    QCOMPARE(fixture.toolkit.beeps, 0);
    QVERIFY(fixture.toolkit.boxes.empty());
}

void OptionsTest::portItemTicksOnlyItselfAndBeepsWhenTicked_data()
{
    QTest::addColumn<bool>("beepOn");
    QTest::newRow("BEEP ON/OFF ticked") << true;
    QTest::newRow("BEEP ON/OFF unticked") << false;
}

void OptionsTest::portItemTicksOnlyItselfAndBeepsWhenTicked()
{
    QFETCH(bool, beepOn);
    // The port field goes from 2 to 4 while the beep field stays as it was loaded, so 02000100
    // becomes 04000100.
    const QByteArray onDisk = QByteArray::fromHex(beepOn ? "04000100" : "04000000");
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", QByteArray::fromHex(beepOn ? "02000100" : "02000000"));
    fixture.mapPorts();
    Form1 &form = fixture.start();

    fixture.choose("COM4COM");
    QCOMPARE(fixture.tickedPorts(), QStringList {"COM4COM"});
    QCOMPARE(int(form.session().state().PORT_NUMBER), 4);
    QCOMPARE(fixture.stored(), onDisk);
    QCOMPARE(fixture.toolkit.beeps, beepOn ? 1 : 0);

    // The ticked item chosen again does every step again: it stays ticked,
    // the file is written again and the beep sounds again.
    test::writeBytes(fixture.settingsFile(), QByteArray::fromHex("01000000"));
    // The bytes just planted differ from the expected ones, so a skipped save would leave port 1
    // on disk and fail the comparison below.
    fixture.choose("COM4COM");
    QCOMPARE(fixture.tickedPorts(), QStringList {"COM4COM"});
    QCOMPARE(fixture.stored(), onDisk);
    QCOMPARE(fixture.toolkit.beeps, beepOn ? 2 : 0);

    fixture.click("CHOP_COM");
    // The ptys count from zero, so COM4: is ptys[3]. One click on CHOP_COM sends the single byte
    // 15.
    QCOMPARE(fixture.ptys[3].read(1), Bytes {15});
    QVERIFY(fixture.toolkit.boxes.empty());
    QCOMPARE(fixture.sentAnywhere(), QByteArray()); // nothing on the other ports
}

void OptionsTest::saveWritesTheTwoFieldsOnly_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("after");
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    // Fields missing from the file count as zero, and the save extends the empty file to the full
    // four bytes.
    QTest::newRow("empty file, COM1:") << hex("") << "COM1COM" << hex("01000000");
    // Only the port field changes. The bytes aa and bb after the two fields must survive the save.
    QTest::newRow("6 bytes, COM3:") << hex("02000100aabb") << "COM3COM" << hex("03000100aabb");
    QTest::newRow("6 bytes, BEEP ON/OFF")
        << hex("02000100aabb") << "BEEPCOM" << hex("02000000aabb");
    // A flag other than zero counts as ticked, so the choice stores 0. Flipping the lowest bit of
    // 5 would leave 4, which is still ticked.
    QTest::newRow("beep flag 5, BEEP ON/OFF clears the tick")
        << hex("03000500") << "BEEPCOM" << hex("03000000");
    // A loaded port with no menu item is written back unchanged when only the beep is chosen. The
    // same holds for ffff in the next row, which is -1 as a signed 16-bit number.
    QTest::newRow("port 27 loaded, BEEP ON/OFF") << hex("1b000000") << "BEEPCOM" << hex("1b000100");
    QTest::newRow("port -1 loaded, BEEP ON/OFF") << hex("ffff0000") << "BEEPCOM" << hex("ffff0100");
}

void OptionsTest::saveWritesTheTwoFieldsOnly()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, item);
    QFETCH(QByteArray, after);
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", before);
    fixture.mapPorts();
    fixture.start();

    fixture.choose(qPrintable(item));

    QCOMPARE(fixture.stored(), after);
}

void OptionsTest::portChoiceAfterAFailedSendRedirectsCommands_data()
{
    QTest::addColumn<int>("chosen");
    // Choosing the item that is already ticked must still select the port anew, because after a
    // failed send the tick no longer matches the port in use.
    QTest::newRow("the ticked item again") << 2;
    QTest::newRow("another item") << 3;
}

void OptionsTest::portChoiceAfterAFailedSendRedirectsCommands()
{
    QFETCH(int, chosen);
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", QByteArray::fromHex("02000000"));
    fixture.mapPorts();
    Form1 &form = fixture.start();

    BusyPort busy(fixture.ptys[1].devicePath());
    // Without this check, a port that was never really held would show up only as a puzzling
    // failure further down.
    QVERIFY(busy.held());
    fixture.click("CHOP_COM");
    QCOMPARE(fixture.toolkit.boxes, Boxes {SEND_FAILED});
    // A failed send moves the session to port 27 but leaves the tick on COM2:, so the menu alone
    // doesn't show where commands go.
    QCOMPARE(int(form.session().state().PORT_NUMBER), 27);
    QCOMPARE(fixture.tickedPorts(), QStringList {"COM2COM"});

    // COM2: is free again, but commands go to port 27 until a port is chosen.
    busy.release();
    fixture.click("CHOP_COM");
    // The second click fails as well and adds its own box, although COM2: could be opened by now.
    QCOMPARE(fixture.toolkit.boxes.size(), size_t(2));
    QCOMPARE(fixture.sentAnywhere(), QByteArray());

    fixture.choose(qPrintable(QStringLiteral("COM%1COM").arg(chosen)));
    QCOMPARE(int(form.session().state().PORT_NUMBER), chosen);
    QCOMPARE(fixture.tickedPorts(), QStringList {QStringLiteral("COM%1COM").arg(chosen)});
    fixture.click("CHOP_COM");
    // The byte arrives at the chosen port, and the box count stays at two because this send
    // succeeds.
    QCOMPARE(fixture.ptys[chosen - 1].read(1), Bytes {15});
    QCOMPARE(fixture.toolkit.boxes.size(), size_t(2));
}

void OptionsTest::saveAfterAFailedSendKeepsThePort_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("tickedNextRun");
    QTest::addColumn<bool>("askedNextRun");
    // The beep goes off and the port field stays 02. Saving the session's port as it stands would
    // write 1b, which is 27.
    QTest::newRow("port 2 chosen")
        << QByteArray::fromHex("02000100") << QByteArray::fromHex("02000000")
        << QStringList {"COM2COM"} << false;
    QTest::newRow("no port chosen yet, empty file")
        << QByteArray() << QByteArray::fromHex("00000100") << QStringList() << true;
    // Port 0 was loaded, not the lone byte: the next run must not find COM2:.
    QTest::newRow("one byte, the port field cut short")
        << QByteArray::fromHex("02") << QByteArray::fromHex("00000100") << QStringList() << true;
    // The port field is complete and is used, but half a beep field counts as 0, so the choice
    // turns it to 1. Had the lone 01 been taken as a tick, the result would be 02000000.
    QTest::newRow("three bytes, the beep field cut short")
        << QByteArray::fromHex("020001") << QByteArray::fromHex("02000100")
        << QStringList {"COM2COM"} << false;
}

void OptionsTest::saveAfterAFailedSendKeepsThePort()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, tickedNextRun);
    QFETCH(bool, askedNextRun);
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", before);
    fixture.mapPorts();
    Form1 &form = fixture.start();

    {
        // The port is held only for this click, inside its own block. The rows that load port 0
        // must end at 27 too.
        BusyPort busy(fixture.ptys[1].devicePath());
        fixture.click("CHOP_COM");
    }
    QCOMPARE(int(form.session().state().PORT_NUMBER), 27);
    fixture.choose("BEEPCOM");
    QCOMPARE(fixture.stored(), after);
    QCOMPARE(int(form.session().state().PORT_NUMBER), 27); // the failure stays in memory

    fixture.stop();
    Form1 &next = fixture.start();
    QCOMPARE(fixture.tickedPorts(), tickedNextRun);
    // A run that finds a port records no events, while one that has to ask for it records two.
    QCOMPARE(fixture.toolkit.events.size(), size_t(askedNextRun ? 2 : 0));
    // The first byte is enough here, since the saved ports are 0 or 2 and their high byte is zero.
    QCOMPARE(int(next.session().state().PORT_NUMBER), int(after[0]));
}

using test::Obstacle;

void OptionsTest::unusableSettingsPathKeepsThePanelWorking_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("a folder where the file should be") << Obstacle::Folder;
    QTest::newRow("a file where the folder should be") << Obstacle::FileAtFolder;
    QTest::newRow("a FIFO where the file should be") << Obstacle::Fifo;
    QTest::newRow("a link to /dev/zero where the file should be") << Obstacle::LinkToDevZero;
}

// Root may open anything, so the settings path is blocked by what lies there.
void OptionsTest::unusableSettingsPathKeepsThePanelWorking()
{
    QFETCH(Obstacle, obstacle);
    SettingsFixture fixture;
    const QString file = fixture.settingsFile();
    // The ports are mapped before the obstacle goes in. When a file stands in place of the folder
    // they stay unmapped, which is why the end of this test treats that row differently.
    if (obstacle != Obstacle::FileAtFolder)
        fixture.mapPorts();
    QVERIFY(test::putObstacle(file, obstacle));
    const QString blocker = obstacle == Obstacle::FileAtFolder ? fixture.config : file;
    // Taken before the start, so that loading the settings is covered as well as the two failed
    // saves.
    const QString blockerBefore = whatIsAt(blocker);
    Form1 &form = fixture.start();

    QVERIFY(form.isVisible());
    // Settings that can't be read act like settings with no port: the form opens and asks for one.
    QCOMPARE(fixture.toolkit.boxes, Boxes {ASK_FOR_PORT});

    fixture.choose("COM2COM");
    fixture.choose("BEEPCOM");
    // One request for a port, then one failed save for each of the two choices.
    QCOMPARE(fixture.toolkit.boxes.size(), size_t(3));
    QCOMPARE(fixture.toolkit.boxes[1], SAVE_FAILED);
    QCOMPARE(fixture.toolkit.boxes[2], SAVE_FAILED);
    // Both choices take effect although neither was saved. The beep flag started from 0, so one
    // choice makes it 1.
    QCOMPARE(int(form.session().state().PORT_NUMBER), 2);
    QCOMPARE(int(form.session().state().BEEP_FLAG), 1);
    QCOMPARE(fixture.tickedPorts(), QStringList {"COM2COM"});
    QVERIFY(fixture.item("BEEPCOM")->isChecked());
    if (obstacle != Obstacle::FileAtFolder) {
        fixture.click("CHOP_COM");
        QCOMPARE(fixture.ptys[1].read(1), Bytes {15});
    } else {
        form.session().usePort(FAILED_PORT); // no closing code to the host's own COM2:
    }
    // Whatever was in the way is still there, untouched.
    QCOMPARE(whatIsAt(blocker), blockerBefore);
}

// A file the user may read but not write (as on a read-only medium).
void OptionsTest::readOnlySettingsFileIsReadButNotWritten()
{
    SettingsFixture fixture;
    fixture.put("ZEPHRA.SET", QByteArray::fromHex("03000100"));
    fixture.mapPorts();
    // The permissions are changed only after the contents are in place, since the file can't be
    // written normally afterwards.
    QVERIFY(QFile::setPermissions(fixture.settingsFile(),
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther));
    WithoutFileAccessOverride asUser;
    // If the process could still bypass file permissions, the save would succeed and the box
    // expected below would never appear.
    QVERIFY(asUser.active());

    Form1 &form = fixture.start();
    QCOMPARE(fixture.tickedPorts(), QStringList {"COM3COM"});
    QVERIFY(fixture.item("BEEPCOM")->isChecked());
    QVERIFY(fixture.toolkit.boxes.empty());

    fixture.choose("COM1COM");
    QCOMPARE(fixture.toolkit.boxes, Boxes {SAVE_FAILED});
    // The session moves to port 1 while the file still says port 3, so a failed save neither
    // undoes the choice nor alters the stored bytes.
    QCOMPARE(int(form.session().state().PORT_NUMBER), 1);
    QCOMPARE(fixture.stored(), QByteArray::fromHex("03000100"));
}

// Supplies main with an application object and runs the test slots. The moc output is included
// after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(OptionsTest)
#include "tst_options.moc"
