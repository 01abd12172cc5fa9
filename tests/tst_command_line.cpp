// The real program asked for its usage or version, or given an argument it
// does not know, with no display, on the offscreen platform and on an X
// display: it answers on the right stream with the right status and does
// nothing else (no window, no file, no byte on the line).
#include "support/pty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Kept as an int in the data tables, a type Qt Test columns take without registration; the test
// functions cast it back.
enum class DisplayKind { None, Offscreen, X };

struct Answer
{
    // The other fields mean something only when this is true: a run that was killed has no exit
    // status of its own.
    bool ended = false; // within the guard time: a panel opened would not end
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends or the guard time is over. The two output channels stay separate,
// QProcess's default, so a test can tell an answer on the wrong stream from a right one. A program
// that can't be started also comes back with `ended` false.
Answer runZephra(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZEPHRA_PATH), arguments);
    Answer answer;
    // Not a speed check: a program that opened its window would wait forever.
    answer.ended = process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit;
    // The second wait collects the killed child, so that the QProcess is not destroyed while it
    // still runs.
    if (!answer.ended) {
        process.kill();
        process.waitForFinished();
    }
    answer.status = process.exitCode();
    answer.out = process.readAllStandardOutput();
    answer.err = process.readAllStandardError();
    return answer;
}

// Every file under `root`, with its contents.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // A map sorts by name, so two snapshots compare equal whatever order the folder was listed in.
    QMap<QString, QByteArray> files;
    const QDir dir(root);
    // Hidden entries count too, or a dot file left behind would go unseen. Without NoDotAndDotDot
    // the recursion would walk into "." and never end.
    for (const QFileInfo &info :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir()) {
            // The folder gets an entry of its own, with a slash and no contents, so that a new
            // empty folder shows as a difference. A home with zephra/ports.conf gives "zephra/"
            // and "zephra/ports.conf".
            files.insert(info.fileName() + QLatin1Char('/'), {});
            const auto inner = snapshot(info.filePath());
            for (auto it = inner.begin(); it != inner.end(); ++it)
                files.insert(info.fileName() + QLatin1Char('/') + it.key(), it.value());
        } else {
            QFile file(info.filePath());
            // A file that can't be opened is still listed, with "?" for contents, so its name
            // takes part in the comparison.
            files.insert(info.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
        }
    }
    return files;
}

// The expected usage comes from the program itself, in the caller's own environment, so the rows
// check that the same text appears under each display and after each error. Its wording is checked
// only at its start, by the caller.
QByteArray usageOnStdout()
{
    // A static local is set on the first call, so the extra run of the program happens once for
    // the whole test.
    static const QByteArray usage
        = runZephra({QStringLiteral("--help")}, QProcessEnvironment::systemEnvironment()).out;
    return usage;
}

} // namespace

// Qt Test calls initTestCase() first and cleanupTestCase() last, so one X server serves all the
// rows between them. A test function runs once for each row of the `_data` function named after
// it.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void answersWithoutTouchingAnything_data();
    void answersWithoutTouchingAnything();
    void startsWithQtOptions_data();
    void startsWithQtOptions();
    void tellsOfANewInstrumentAtStartUp_data();
    void tellsOfANewInstrumentAtStartUp();

private:
    // The one place where a child's display and configuration folder are chosen; each test that
    // starts a panel or asks for an answer goes through it.
    QProcessEnvironment environmentFor(DisplayKind display, const QString &configHome) const;

    // Null when Xvfb was not found.
    std::unique_ptr<QProcess> xServer_;
    // In the form ":99". Empty means there is no X server, which is what the X rows test before
    // they skip.
    QString xDisplay_;
};

void TestCommandLine::initTestCase()
{
    // Looks along PATH and gives an empty string when there is no such program.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return; // the X rows are skipped
    xServer_ = std::make_unique<QProcess>();
    // Xvfb picks a free display and writes its number on descriptor 1.
    xServer_->start(xvfb,
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
    QVERIFY(xServer_->waitForStarted());
    // Waits for a whole line, so that a number still being written is not taken for a shorter one.
    // The macro runs the event loop meanwhile, which is how QProcess takes in the output.
    QTRY_VERIFY_WITH_TIMEOUT(xServer_->canReadLine(), 20000);
    // The line ends in a newline, which has to go: "99\n" becomes ":99".
    xDisplay_ = QLatin1Char(':') + QString::fromLatin1(xServer_->readLine().trimmed());
}

void TestCommandLine::cleanupTestCase()
{
    if (xServer_) {
        xServer_->terminate();
        // The server gets time to end by itself before the QProcess that owns it is destroyed.
        xServer_->waitForFinished();
    }
}

QProcessEnvironment TestCommandLine::environmentFor(DisplayKind display,
                                                    const QString &configHome) const
{
    // Starts from the caller's environment, so that library paths and the like still hold, and
    // then takes out the variables that would choose a display. With DisplayKind::None nothing is
    // put back.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (display == DisplayKind::Offscreen)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (display == DisplayKind::X)
        environment.insert(QStringLiteral("DISPLAY"), xDisplay_);
    // The program's files are looked for in the test's temporary folder, so the user's own
    // settings play no part and a snapshot of that folder shows what a run changed.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return environment;
}

// Fifteen command lines under three displays make 45 rows. Status 0 goes with an answer on
// standard output and an empty error stream; status 2 goes with an empty standard output and an
// error line followed by the usage.
void TestCommandLine::answersWithoutTouchingAnything_data()
{
    QTest::addColumn<int>("displayColumn");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // exactly; "usage" for the usage text
    QTest::addColumn<QByteArray>("firstErrorLine"); // then the usage, or nothing at all

    // A marker, not the text: the test function replaces it with what usageOnStdout() returns.
    const QByteArray usage = "usage";
    // The literals are joined by the compiler, so ZEPHRA_VERSION has to be a string literal. With
    // "1.2" the expected line would be "zephra 1.2\n".
    const QByteArray version = "zephra " ZEPHRA_VERSION "\n";
    const struct
    {
        const char *name;
        DisplayKind display;
    } displays[] = {{"no display", DisplayKind::None},
                    {"offscreen", DisplayKind::Offscreen},
                    {"X display", DisplayKind::X}};
    for (const auto &[name, display] : displays) {
        // Returns the new row by reference, so that the columns can be streamed into it. The row
        // names read like "offscreen, --help".
        const auto row
            = [&](const char *what) -> QTestData & { return QTest::addRow("%s, %s", name, what); };
        row("--help") << int(display) << QStringList {"--help"} << 0 << usage << QByteArray();
        row("-h") << int(display) << QStringList {"-h"} << 0 << usage << QByteArray();
        row("--version") << int(display) << QStringList {"--version"} << 0 << version
                         << QByteArray();
        row("unknown option") << int(display) << QStringList {"--bogus"} << 2 << QByteArray()
                              << QByteArray("zephra: unknown option '--bogus'");
        // The option is the last argument, so there is nothing after it to take as its value.
        row("Qt's option without its value")
            << int(display) << QStringList {"-style"} << 2 << QByteArray()
            << QByteArray("zephra: option '-style' needs a value");
        // Qt's options and their values are not counted as requests or stray arguments: the answer
        // is the same as for "--help" alone.
        row("help beside Qt's options")
            << int(display) << QStringList {"-platform", "offscreen", "--help"} << 0 << usage
            << QByteArray();
        // Naming an instrument is not a second request, unlike "--help" with "--version" below,
        // and the version line does not mention the instrument.
        row("version of an instrument's panel")
            << int(display) << QStringList {"--instrument", "BENCH-2", "--version"} << 0 << version
            << QByteArray();
        row("instrument without a name")
            << int(display) << QStringList {"--instrument"} << 2 << QByteArray()
            << QByteArray("zephra: option '--instrument' needs a name");
        row("instrument name with a separator")
            << int(display) << QStringList {"--instrument", "a/b"} << 2 << QByteArray()
            << QByteArray("zephra: --instrument 'a/b': an instrument name may not contain '/'");
        // Also covers the form with "=", whose value goes through the same kind of check as one
        // given as the next argument.
        row("instrument name that climbs")
            << int(display) << QStringList {"--instrument=.."} << 2 << QByteArray()
            << QByteArray(
                   "zephra: --instrument '..': an instrument name may not be '.' or contain '..'");
        // One byte over the limit: 65 against 64. The message still quotes the whole name.
        row("instrument name too long")
            << int(display) << QStringList {"--instrument", QString(65, QLatin1Char('x'))} << 2
            << QByteArray()
            << QByteArray("zephra: --instrument '" + QByteArray(65, 'x')
                          + "': an instrument name may have at most 64 bytes");
        // Both names would do alone; it is the repeated option that is refused.
        row("two instruments") << int(display)
                               << QStringList {"--instrument", "A", "--instrument", "B"} << 2
                               << QByteArray() << QByteArray("zephra: one instrument at a time");
        row("a file name") << int(display) << QStringList {"ZEPHRA.SET"} << 2 << QByteArray()
                           << QByteArray("zephra: unexpected argument 'ZEPHRA.SET'");
        row("two requests") << int(display) << QStringList {"--help", "--version"} << 2
                            << QByteArray() << QByteArray("zephra: one option at a time");
        // An empty argument is still an argument: it is refused and quoted as '' instead of being
        // passed over.
        row("empty argument") << int(display) << QStringList {""} << 2 << QByteArray()
                              << QByteArray("zephra: unexpected argument ''");
    }
}

void TestCommandLine::answersWithoutTouchingAnything()
{
    QFETCH(int, displayColumn);
    const auto display = DisplayKind(displayColumn);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, firstErrorLine);
    if (display == DisplayKind::X && xDisplay_.isEmpty())
        QSKIP("Xvfb is not installed (package xvfb)");
    if (out == "usage") {
        out = usageOnStdout();
        // Makes sure there is a text to compare with. If the program printed nothing for "--help",
        // two empty outputs would otherwise count as equal.
        QVERIFY(out.startsWith("usage: zephra "));
    }

    // A configured user: port 1 stored, COM1: a terminal of the test's.
    zephra::test::Pty line;
    QTemporaryDir configured;
    QVERIFY(QDir(configured.path()).mkpath(QStringLiteral("zephra")));
    // The file is closed when the lambda returns, so its bytes are on disk before the program
    // starts.
    const auto put = [&](const char *name, const QByteArray &bytes) {
        QFile file(configured.filePath(QStringLiteral("zephra/") + QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    put("ports.conf", "COM1 = " + QByteArray::fromStdString(line.devicePath()) + '\n');
    // The length is given because the bytes contain zeros: without it the array would end after
    // the first byte.
    put("ZEPHRA.SET", QByteArray("\x01\x00\x01\x00", 4));
    // A first run: nothing in the configuration folder yet.
    QTemporaryDir fresh;

    for (const QTemporaryDir *home : {&configured, &fresh}) {
        // Taken anew for each home, just before its run, since the two folders start with
        // different contents.
        const auto before = snapshot(home->path());
        const Answer answer = runZephra(arguments, environmentFor(display, home->path()));
        // Comes before the other checks, because the status and output of a killed run say nothing
        // about its answer.
        QVERIFY2(answer.ended, "the program did not end: it opened its window");
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.out, out);
        // An error is one line, then the full usage, the same bytes that "--help" writes to
        // standard output. A successful answer leaves standard error empty, so a warning from Qt
        // would fail the row too.
        if (firstErrorLine.isEmpty())
            QCOMPARE(answer.err, QByteArray());
        else
            QCOMPARE(answer.err, firstErrorLine + '\n' + usageOnStdout());
        QCOMPARE(snapshot(home->path()), before);
    }
    // Asked once, after both runs, as the terminal keeps what it was sent. The 200 ms leave room
    // for bytes that arrive late.
    QVERIFY(line.drain(std::chrono::milliseconds(200)).empty());
}

void TestCommandLine::startsWithQtOptions_data()
{
    QTest::addColumn<int>("displayColumn");
    QTest::addColumn<QStringList>("arguments");

    // No display is set in the environment here, so the panel can start only if the option itself
    // reaches Qt.
    QTest::newRow("-platform offscreen, no display")
        << int(DisplayKind::None) << QStringList {"-platform", "offscreen"};
    QTest::newRow("--platform offscreen, no display")
        << int(DisplayKind::None) << QStringList {"--platform", "offscreen"};
    // This row gives the value as the next argument, the following one gives it after "=".
    QTest::newRow("-style Fusion")
        << int(DisplayKind::Offscreen) << QStringList {"-style", "Fusion"};
    QTest::newRow("-style=Windows")
        << int(DisplayKind::Offscreen) << QStringList {"-style=Windows"};
    // The last argument stands for the display number, which the test function fills in.
    QTest::newRow("-reverse, -qwindowgeometry on X")
        << int(DisplayKind::X)
        << QStringList {"-reverse", "-qwindowgeometry", "+40+40", "-display", "DISPLAY"};
}

// The panel opens as without the options: it is still running after a
// while, and a SIGTERM closes it as its close button does, closing command
// included, which only a loaded panel sends.
void TestCommandLine::startsWithQtOptions()
{
    QFETCH(int, displayColumn);
    const auto display = DisplayKind(displayColumn);
    QFETCH(QStringList, arguments);
    if (display == DisplayKind::X && xDisplay_.isEmpty())
        QSKIP("Xvfb is not installed (package xvfb)");
    // The match is case-sensitive, Qt's default, so "-display" stays as it is and only the marker
    // after it changes.
    arguments.replaceInStrings(QStringLiteral("DISPLAY"), xDisplay_);

    zephra::test::Pty line;
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("zephra")));
    QFile ports(home.filePath(QStringLiteral("zephra/ports.conf")));
    QVERIFY(ports.open(QIODevice::WriteOnly));
    ports.write("COM1 = " + QByteArray::fromStdString(line.devicePath()) + '\n');
    // Closing writes out the buffered bytes. Both QFile objects live until the end of the test, so
    // without it the program could read empty files.
    ports.close();
    QFile settings(home.filePath(QStringLiteral("zephra/ZEPHRA.SET")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QByteArray("\x01\x00\x00\x00", 4));
    settings.close();

    QProcess process;
    process.setProcessEnvironment(environmentFor(display, home.path()));
    process.start(QStringLiteral(ZEPHRA_PATH), arguments);
    QVERIFY(process.waitForStarted());
    // The wait is expected to run out: false means the program is still running. If it ended
    // early, its error output becomes the failure message.
    QVERIFY2(!process.waitForFinished(1500), process.readAllStandardError().constData());
    process.terminate();
    QVERIFY(process.waitForFinished(15000));
    // Read after the program has gone: the closing command is sent on the way out, and the
    // terminal holds it until then.
    QCOMPARE(line.read(1), std::vector<unsigned char> {70});
    const QByteArray err = process.readAllStandardError();
    // Only the program's own messages are ruled out, by their prefix; a warning from Qt or the
    // platform does not fail the row.
    QVERIFY2(!err.contains("zephra:"), err.constData());
}

void TestCommandLine::tellsOfANewInstrumentAtStartUp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("told"); // on standard error; empty: nothing
    QTest::newRow("an instrument set up before") << "BENCH-2" << QByteArray();
    // The home folder is known only at run time, so the test function puts it in for %1.
    QTest::newRow("a name with no folder yet")
        << "BENCH-3"
        << QByteArray("zephra: BENCH-3 is a new instrument; its settings will be kept in "
                      "%1/zephra/BENCH-3 (the instruments set up are BENCH-2, lab)\n");
}

// A name with no folder is most likely a slip: the panel opens as a new
// instrument's, and says so where the name was typed, before any box.
void TestCommandLine::tellsOfANewInstrumentAtStartUp()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, told);
    QTemporaryDir home;
    // Three folders are made but the expected message lists two: "a$(b)" must not be offered as an
    // instrument.
    for (const char *folder : {"zephra/BENCH-2", "zephra/lab", "zephra/a$(b)"})
        QVERIFY(QDir(home.path()).mkpath(QLatin1String(folder)));
    QProcess process;
    process.setProcessEnvironment(environmentFor(DisplayKind::Offscreen, home.path()));
    process.start(QStringLiteral(ZEPHRA_PATH), {QStringLiteral("--instrument"), name});
    QVERIFY(process.waitForStarted());
    // Open after a while, so past the start-up (the message is read in full below).
    QVERIFY(!process.waitForFinished(1500));
    process.terminate();
    QVERIFY(process.waitForFinished(15000));
    const QByteArray err = process.readAllStandardError();
    // Looks for the text within the output instead of comparing the whole, so other lines on
    // standard error don't matter.
    if (told.isEmpty())
        QVERIFY2(!err.contains("new instrument"), err.constData());
    else
        QVERIFY2(err.contains(QString::fromUtf8(told).arg(home.path()).toUtf8()), err.constData());
}

QTEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
