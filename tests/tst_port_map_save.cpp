// Saving new devices into ports.conf: the user's own lines stay, the file is
// replaced whole or not at all, and what is saved reads back the same.
#include "settings/port_map.h"
#include "support/file_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace zephra;

// Lets PortChanges be a column of the tables below.
Q_DECLARE_METATYPE(PortChanges)

namespace {

// A file that is missing or cannot be opened gives the same empty result as an empty one, so
// compare with it only where content is expected.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The checks return from this helper alone: after a failure the calling test is marked failed but
// runs on.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Everything in the folder but the map: what a failed or finished save left.
QStringList leftovers(const QString &folder)
{
    // Hidden and System are needed to see dot files and dangling links, which a temporary file may
    // well be.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                               | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral("ports.conf"));
    return names;
}

} // namespace

// Each test works in a temporary folder of its own and judges savePortMap by its answer, an empty
// text for success or the reason, and by the bytes then on disk.
class PortMapSaveTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void changesAreWrittenAndTheRestKept_data();
    void changesAreWrittenAndTheRestKept();
    void missingFolderIsCreated();
    void linkedMapIsWrittenThroughTheLink();
    void unwritableValuesAreRefused_data();
    void unwritableValuesAreRefused();
    void failedWriteLeavesTheOldFileWhole();
};

void PortMapSaveTest::changesAreWrittenAndTheRestKept_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<PortChanges>("changes");
    QTest::addColumn<QByteArray>("after");

    // An empty "before" makes the test write no file at all, so this row covers creation.
    QTest::newRow("no file yet") << QByteArray() << PortChanges {{2, "/dev/ttyUSB0"}}
                                 << QByteArray("COM2 = /dev/ttyUSB0\n");
    QTest::newRow("comment, blank and unknown lines kept; line replaced in place")
        << QByteArray("# bench\n\nCOM1 = /dev/ttyS0\nspeed = 9600\nCOM2 = /dev/ttyS1\n")
        << PortChanges {{1, "/dev/ttyUSB0"}}
        << QByteArray("# bench\n\nCOM1 = /dev/ttyUSB0\nspeed = 9600\nCOM2 = /dev/ttyS1\n");
    // The changed line is rewritten in the standard form, COM3 without a colon, and its comment
    // follows after two spaces.
    QTest::newRow("key spelled otherwise, comment after the value")
        << QByteArray("com3: = /dev/ttyS2   # left socket\n")
        << PortChanges {{3, "/dev/serial/by-id/usb-FTDI_X-if00-port0"}}
        << QByteArray("COM3 = /dev/serial/by-id/usb-FTDI_X-if00-port0  # left socket\n");
    // If one of the two lines kept its old device, the file would name COM4 twice with different
    // devices.
    QTest::newRow("a port named twice is changed on both lines")
        << QByteArray("COM4 = /dev/ttyS3\n# old\nCOM4 = /dev/ttyUSB3\n")
        << PortChanges {{4, "/dev/ttyACM0"}}
        << QByteArray("COM4 = /dev/ttyACM0\n# old\nCOM4 = /dev/ttyACM0\n");
    // The missing line end has to be added first, or COM2 would run on behind /dev/ttyS0. Ports
    // given as 4, 2 come out as 2, 4.
    QTest::newRow("new ports appended after a last line without its end")
        << QByteArray("# mine\nCOM1 = /dev/ttyS0") << PortChanges {{4, "/dev/b"}, {2, "/dev/a"}}
        << QByteArray("# mine\nCOM1 = /dev/ttyS0\nCOM2 = /dev/a\nCOM4 = /dev/b\n");
    QTest::newRow("a bad value of a changed port is mended")
        << QByteArray("COM2 = ttyUSB0\n") << PortChanges {{2, "/dev/ttyUSB0"}}
        << QByteArray("COM2 = /dev/ttyUSB0\n");
}

void PortMapSaveTest::changesAreWrittenAndTheRestKept()
{
    QFETCH(QByteArray, before);
    QFETCH(PortChanges, changes);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("ports.conf");
    if (!before.isEmpty())
        write(path, before);

    QCOMPARE(savePortMap(path.toStdString(), changes), std::string());

    QCOMPARE(bytesOf(path), after);
    // Nothing but ports.conf may remain, so a temporary file used for the save has to be gone.
    QCOMPARE(leftovers(dir.path()), QStringList());
    // The reader takes back exactly what was saved.
    PortMap map;
    QVERIFY(map.load(path.toStdString()));
    for (const auto &[port, device] : changes)
        QCOMPARE(*map.device(int16_t(port)), device);
}

void PortMapSaveTest::missingFolderIsCreated()
{
    QTemporaryDir dir;
    // Two levels are missing, so creating just the last folder would not do.
    const QString path = dir.filePath("config/zephra/ports.conf");
    QCOMPARE(savePortMap(path.toStdString(), {{1, "/dev/ttyUSB0"}}), std::string());
    QCOMPARE(bytesOf(path), QByteArray("COM1 = /dev/ttyUSB0\n"));
}

void PortMapSaveTest::linkedMapIsWrittenThroughTheLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("dotfiles"));
    write(dir.filePath("dotfiles/ports.conf"), "# kept in git\n");
    QVERIFY(QFile::link(dir.filePath("dotfiles/ports.conf"), dir.filePath("ports.conf")));

    QCOMPARE(savePortMap(dir.filePath("ports.conf").toStdString(), {{2, "/dev/x"}}), std::string());

    // A save that put a new file at the link's own path would replace the link and leave the
    // linked file stale; both are checked.
    QVERIFY(QFileInfo(dir.filePath("ports.conf")).isSymLink());
    QCOMPARE(bytesOf(dir.filePath("dotfiles/ports.conf")),
             QByteArray("# kept in git\nCOM2 = /dev/x\n"));
}

void PortMapSaveTest::unwritableValuesAreRefused_data()
{
    QTest::addColumn<PortChanges>("changes");
    QTest::newRow("relative path") << PortChanges {{1, "ttyUSB0"}};
    QTest::newRow("empty") << PortChanges {{2, ""}};
    QTest::newRow("comment sign") << PortChanges {{2, "/dev/tty#1"}};
    // Written as it stands, this value would become two lines and set COM1 as well.
    QTest::newRow("line break") << PortChanges {{3, "/dev/a\nCOM1 = /dev/b"}};
    QTest::newRow("space at the end") << PortChanges {{3, "/dev/a "}};
    QTest::newRow("port 5") << PortChanges {{5, "/dev/ttyUSB0"}};
}

// Each row breaks one rule. The existing file must come through byte for byte, so the values are
// to be judged before anything is written.
void PortMapSaveTest::unwritableValuesAreRefused()
{
    QFETCH(PortChanges, changes);
    QTemporaryDir dir;
    const QString path = dir.filePath("ports.conf");
    write(path, "COM1 = /dev/ttyS0\n");

    QVERIFY(!savePortMap(path.toStdString(), changes).empty());
    QCOMPARE(bytesOf(path), QByteArray("COM1 = /dev/ttyS0\n"));
}

void PortMapSaveTest::failedWriteLeavesTheOldFileWhole()
{
    // The folder is made read-only, and the test gives up root's power to
    // write anywhere, so no temporary file can be made beside the map.
    QTemporaryDir dir;
    const QString path = dir.filePath("ports.conf");
    const QByteArray old = "# the bench\nCOM1 = /dev/ttyS0\n";
    write(path, old);
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    // Declared outside the block, because the answer is looked at only after the process has its
    // rights back.
    std::string why;
    {
        // The block bounds the time without root's override: just the save runs under it.
        test::WithoutFileAccessOverride asUser;
        QVERIFY(asUser.active());
        why = savePortMap(path.toStdString(), {{1, "/dev/ttyUSB0"}});
    }
    // Write permission returns before the answer is checked, so that a failure below still lets
    // the temporary folder be removed.
    QVERIFY(
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QVERIFY2(why.find("Permission denied") != std::string::npos, why.c_str());
    QCOMPARE(bytesOf(path), old);
    QCOMPARE(leftovers(dir.path()), QStringList());
}

QTEST_GUILESS_MAIN(PortMapSaveTest)
#include "tst_port_map_save.moc"
