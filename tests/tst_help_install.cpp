// Installation: "cmake --install" of this build into a temporary prefix puts
// the programs, their man pages, the help text, the desktop entry, the
// metainfo, the icons and the licence where a desktop, man and the program
// itself look for them.
#include "panel/key_table.h"
#include "resources/icon_sizes.h"
#include "ui/help/help_text.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

struct Run
{
    // Stays -1 when the program did not start, ran out of time or crashed; a normal exit on Unix
    // gives 0 to 255.
    int exitCode = -1;
    QByteArray output;
};

// Starts the program without a shell, so paths with spaces need no quoting. Standard error is
// merged into the output, which lets a failed check print the tool's own message.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Not a speed check: only keeps a broken tool from hanging the test.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAll()};
    return {process.exitCode(), process.readAll()};
}

// A file that cannot be opened gives the same empty result as an empty one, so callers must check
// for content where that matters.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// initTestCase() installs once, before the other slots, and these then only read what lies under
// prefix_. A slot added here must not change the installed files, since later ones use them too.
class TestHelpInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void installsEachFile_data();
    void installsEachFile();
    void desktopEntryIsValid();
    void desktopEntryNamesTheProgramAndIcon();
    void programLooksWhereItsHelpIsInstalled();
    void buildTreeHasTheHelpBesideTheProgram();
    void shippedHelpTextIsPlainCrLfText();
    void shippedHelpTextNamesEveryKeyAndMenu();

private:
    // A member, so the folder lasts through all the tests and is removed with the test object.
    QTemporaryDir prefix_;
    QString data(const QString &path) const
    {
        return prefix_.filePath(QStringLiteral(ZEPHRA_RELATIVE_DATADIR "/") + path);
    }
    QString desktopEntry() const
    {
        return data(QStringLiteral("applications/" ZEPHRA_APP_ID ".desktop"));
    }
};

// If this fails, QTest runs none of the other tests, so they may rely on the installed tree.
void TestHelpInstall::initTestCase()
{
    QVERIFY(prefix_.isValid());
    // The prefix given here overrides the one chosen at configuration, which keeps the
    // installation inside the temporary folder.
    const Run install = run(QStringLiteral(ZEPHRA_CMAKE_COMMAND),
                            {QStringLiteral("--install"), QStringLiteral(ZEPHRA_BUILD_DIR),
                             QStringLiteral("--prefix"), prefix_.path()});
    QVERIFY2(install.exitCode == 0, install.output.constData());
}

void TestHelpInstall::installsEachFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("pixels"); // an icon's width and height; 0 for other files
    QTest::newRow("help text") << data(QStringLiteral("zephra/ZEPHRA.HLP")) << 0;
    QTest::newRow("desktop entry") << desktopEntry() << 0;
    QTest::newRow("metainfo") << data(QStringLiteral("metainfo/" ZEPHRA_APP_ID ".metainfo.xml"))
                              << 0;
    QTest::newRow("man page") << data(QStringLiteral("man/man1/zephra.1.gz")) << 0;
    QTest::newRow("simulator's man page") << data(QStringLiteral("man/man1/zephra-sim.1.gz")) << 0;
    QTest::newRow("simulator") << prefix_.filePath(QStringLiteral("bin/zephra-sim")) << 0;
    QTest::newRow("copyright") << data(QStringLiteral("doc/zephra/copyright")) << 0;
    // Where bash-completion loads a command's completion on demand.
    QTest::newRow("bash completion of zephra")
        << data(QStringLiteral("bash-completion/completions/zephra")) << 0;
    QTest::newRow("bash completion of zephra-send")
        << data(QStringLiteral("bash-completion/completions/zephra-send")) << 0;
    QTest::newRow("scalable icon")
        << data(QStringLiteral("icons/hicolor/scalable/apps/" ZEPHRA_APP_ID ".svg")) << 0;
    // One row for each entry in ICON_SIZES, so a size added there without an installed picture
    // fails. arg() fills both places: 48 would give 48x48.
    for (int size : zephra::ICON_SIZES)
        QTest::addRow("icon %d", size)
            << data(QStringLiteral("icons/hicolor/%1x%1/apps/" ZEPHRA_APP_ID ".png").arg(size))
            << size;
}

void TestHelpInstall::installsEachFile()
{
    QFETCH(QString, path);
    QFETCH(int, pixels);
    // isFile() is false for a folder as well as for a missing path.
    QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
    // An image that cannot be read has the size 0 by 0, so a damaged icon fails here too.
    if (pixels)
        QCOMPARE(QImage(path).size(), QSize(pixels, pixels));
}

void TestHelpInstall::desktopEntryIsValid()
{
    const QString validate
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty())
        QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
    const Run check = run(validate, {desktopEntry()});
    // The tool can print warnings and still exit with 0, so its output must be empty as well.
    QVERIFY2(check.exitCode == 0 && check.output.trimmed().isEmpty(), check.output.constData());
}

void TestHelpInstall::desktopEntryNamesTheProgramAndIcon()
{
    // Split so that whole lines are compared: a search in the text would also accept
    // "Exec=zephra-sim" for "Exec=zephra".
    const QList<QByteArray> lines = contents(desktopEntry()).split('\n');
    QVERIFY(lines.contains("Exec=zephra"));
    QVERIFY(lines.contains("Icon=" ZEPHRA_APP_ID));
    // The window class Qt gives the panel (its application name), so a dock
    // ties the window to this entry.
    QVERIFY(lines.contains("StartupWMClass=zephra"));
    QVERIFY(QFileInfo(prefix_.filePath(QStringLiteral("bin/zephra"))).isExecutable());
}

void TestHelpInstall::programLooksWhereItsHelpIsInstalled()
{
    // The program looks in <prefix>/<datadir>/zephra for the prefix it was
    // configured with; the help text is installed to the same place.
    const QString lookedAt = QStringLiteral(ZEPHRA_INSTALL_DATADIR "/ZEPHRA.HLP");
    // Only the end of the path is compared, because the configured prefix differs from the
    // temporary one.
    QVERIFY(lookedAt.endsWith(QStringLiteral("/" ZEPHRA_RELATIVE_DATADIR "/zephra/ZEPHRA.HLP")));
    // The folder need not exist: the list is only searched for the installed path.
    const auto candidates = zephra::helpFileCandidates("/nowhere");
    QVERIFY(std::find(candidates.begin(), candidates.end(), lookedAt.toStdString())
            != candidates.end());
    // Loading it also shows that the shipped text keeps within the loader's own size limit.
    QVERIFY(zephra::loadHelpText(
        QFile::encodeName(data(QStringLiteral("zephra/ZEPHRA.HLP"))).toStdString()));
}

void TestHelpInstall::buildTreeHasTheHelpBesideTheProgram()
{
    const QByteArray beside = contents(QStringLiteral(ZEPHRA_BUILD_DIR "/app/ZEPHRA.HLP"));
    // Without this, two missing files would both read as empty and compare equal.
    QVERIFY(!beside.isEmpty());
    QCOMPARE(beside, contents(data(QStringLiteral("zephra/ZEPHRA.HLP"))));
}

void TestHelpInstall::shippedHelpTextIsPlainCrLfText()
{
    const QByteArray text = contents(data(QStringLiteral("zephra/ZEPHRA.HLP")));
    QVERIFY(text.endsWith("\r\n"));
    // The last CR LF is cut off first, or split() would add an empty line at the end. Two lines A
    // and B become "A\r" and "B", which is why the last line alone may lack its CR.
    const QList<QByteArray> lines = text.chopped(2).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const QByteArray where = "line " + QByteArray::number(i + 1);
        QVERIFY2(line.endsWith('\r') || i == lines.size() - 1, where);
        const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
        // At most 79 bytes without the line end. A character outside ASCII counts as more than
        // one.
        QVERIFY2(bare.size() < 80, where);
        // No stray CR, tab or other control character.
        QVERIFY2(std::none_of(bare.begin(), bare.end(),
                              [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7F; }),
                 where);
    }
}

void TestHelpInstall::shippedHelpTextNamesEveryKeyAndMenu()
{
    const QString text = QString::fromUtf8(contents(data(QStringLiteral("zephra/ZEPHRA.HLP"))));
    QStringList names {QStringLiteral("HELP"),
                       QStringLiteral("OPTIONS"),
                       QStringLiteral("BEEP ON/OFF"),
                       QStringLiteral("SET COM PORT"),
                       QStringLiteral("ports.conf"),
                       QStringLiteral("dialout"),
                       QStringLiteral("CAN'T OPEN SPECIFIED PORT")};
    // Taken from the panel's own table, so a new key fails this test until the help text mentions
    // it. The length is passed along because the caption need not end in a null character.
    for (const zephra::PushKey &key : zephra::pushKeys())
        names << QString::fromUtf8(key.caption.data(), qsizetype(key.caption.size()));
    // The search minds upper and lower case and finds no name that is broken across two lines.
    for (const QString &name : names)
        QVERIFY2(text.contains(name), qPrintable(name));
}

QTEST_MAIN(TestHelpInstall)
#include "tst_help_install.moc"
