// The help window: how the help file is read, and what the user sees after
// choosing "HELP" on the real panel.
#include "support/files.h"
#include "support/obstacle.h"
#include "support/panel_fixture.h"
#include "support/recording_toolkit.h"
#include "ui/help/help_form.h"
#include "ui/help/help_text.h"
#include "ui/panel/form1.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <iostream>
#include <sstream>

#include <sys/stat.h>

using zephra::Form1;
using zephra::HELP_FORM;
using zephra::test::Obstacle;
using zephra::test::putObstacle;
using zephra::test::RecordingToolkit;
using zephra::test::writeBytes;

namespace {

// Gives the path in the encoding the file system uses, because loadHelpText() takes a std::string
// and not a QString.
std::string stdPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The running program is the test itself, so this is the folder of the test binary.
// applicationDirPath() needs the application object, which QTEST_MAIN makes before the first test.
QString besideProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ZEPHRA.HLP");
}

// Fixed when the test is built, so a test cannot move it to a temporary folder. Tests that a real
// help file there would upset look for it and skip.
QString installed()
{
    return QStringLiteral(ZEPHRA_INSTALL_DATADIR "/ZEPHRA.HLP");
}

// The panel with the help menu at hand; its port 1 is a pseudo-terminal.
struct Panel : zephra::test::PanelFixture
{
    // Opens the panel first and empties the records afterwards, so a test can compare the whole
    // list of boxes with what it expects and need not allow for any from the start.
    Panel()
    {
        open();
        // Only what "HELP" shows counts here.
        toolkit.boxes.clear();
        toolkit.events.clear();
    }

    // Lies in the fixture's configuration folder. A test writes it before chooseHelp(), since the
    // file is read when the window opens and not again while it stays open.
    QString helpFile() const { return QString::fromStdString(configDir() + "/ZEPHRA.HLP"); }
    // Finds the action by its object name and triggers it without menu or mouse. The result of
    // findChild() is used unchecked, so the action has to keep the name "HELP".
    void chooseHelp() { form->findChild<QAction *>(QStringLiteral("HELP"))->trigger(); }
    // Null when no help window is open, which is how the tests for a missing or oversized file
    // tell that none was made.
    HELP_FORM *help() const { return form->helpForm(); }
    // Looked up afresh on each call, because closing the window and choosing "HELP" again may give
    // another text box.
    QPlainTextEdit *text() const
    {
        return help() ? help()->findChild<QPlainTextEdit *>(QStringLiteral("Text1")) : nullptr;
    }
    // toPlainText() parts lines with a bare LF, so a file holding "OLD" and CR LF is expected here
    // as "OLD\n". Without a window the result is empty, and a comparison fails instead of reading
    // through a null pointer.
    QString shown() const { return text() ? text()->toPlainText() : QString(); }
};

// Removes a file on the way out, even when a check fails.
struct RemoveAfter
{
    QString path;
    // QVERIFY, QCOMPARE and QSKIP leave a test by returning from it, so a destructor still runs
    // where a last line of the test would be passed over. Removing a file that does not exist
    // merely returns false.
    ~RemoveAfter() { QFile::remove(path); }
};

} // namespace

// QTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row. The loader's tests call
// loadHelpText() on a file in a temporary folder; the later ones write a help file, choose "HELP"
// on a Panel and look at the window or at the recorded boxes.
class TestHelp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void loadsLinesEndedByCrLf_data();
    void loadsLinesEndedByCrLf();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void refusesATextOverTheSizeLimit();

    void showsMarkupAsPlainCharacters();
    void longLineWithoutBreaksOpensPromptly();
    void secondHelpShowsTheOpenWindowWithoutReading();
    void helpAfterClosingReadsTheFileAgain();
    void missingHelpFileGivesTheBoxAndNoWindow_data();
    void missingHelpFileGivesTheBoxAndNoWindow();
    void helpFileOverTheLimitSaysWhy();
    void siteHelpFileWinsOverTheShippedOne();
    void closingThePanelLeavesTheHelpWindowOpen();
    void helpWindowLooksAsDrawn();
};

// QTest calls this after each test function and each data row, also when a check has failed.
// topLevelWidgets() returns a list of its own, so deleting widgets does not upset the loop.
void TestHelp::cleanup()
{
    // Help windows outlive their panel; none may leak into the next test.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<HELP_FORM *>(widget))
            delete widget;
}

// Each row pairs the bytes of a file with the text expected from them. Whatever ended a line, CR
// LF ends it afterwards.
void TestHelp::loadsLinesEndedByCrLf_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");

    const QString abc = QStringLiteral("A\r\nB\r\nC\r\n");
    QTest::newRow("CR LF") << QByteArray("A\r\nB\r\nC\r\n") << abc;
    QTest::newRow("LF") << QByteArray("A\nB\nC\n") << abc;
    QTest::newRow("lone CR") << QByteArray("A\rB\rC\r") << abc;
    // A last line without an end is given one, so this row has the same result as the first.
    QTest::newRow("last line unended") << QByteArray("A\r\nB\r\nC") << abc;
    // No line is made up for an empty file: the text stays empty, yet the loader must still return
    // a value.
    QTest::newRow("empty file") << QByteArray() << QString();
    // The ends are CR LF, CR LF and LF, which makes three line ends between A and B and so two
    // blank lines.
    QTest::newRow("blank lines kept")
        << QByteArray("A\r\n\r\n\nB") << QStringLiteral("A\r\n\r\n\r\nB\r\n");
    // Only CR followed by LF counts as one end. Here LF ends the line of A and the CR after it
    // ends an empty one.
    QTest::newRow("LF then CR ends two lines")
        << QByteArray("A\n\rB") << QStringLiteral("A\r\n\r\nB\r\n");
    QTest::newRow("UTF-8 kept") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC\n")
                                << QStringLiteral("caf\u00E9 \u20AC\r\n");
    // Bytes that are not valid UTF-8 are read as Windows-1252: 0x80 is the euro sign, 0xE9 is e
    // acute, 0x93 and 0x94 are curly quotes.
    QTest::newRow("Windows-1252") << QByteArray("\x80 caf\xE9 \x93x\x94\n")
                                  << QStringLiteral("\u20AC caf\u00E9 \u201Cx\u201D\r\n");
    // The encoding is not settled once for the file or the line. C3 A9 is valid UTF-8 for e acute,
    // while the E9 after it starts no valid sequence and is read as Windows-1252, giving the same
    // letter.
    QTest::newRow("both in one line")
        << QByteArray("\xC3\xA9\xE9\n") << QStringLiteral("\u00E9\u00E9\r\n");
    // C3 announces a second byte that never comes, so it stands alone as the Windows-1252
    // character U+00C3.
    QTest::newRow("UTF-8 cut short") << QByteArray("A\xC3") << QStringLiteral("A\u00C3\r\n");
    // A lax decoder would turn C0 AF into a slash. UTF-8 forbids the longer form, so both bytes
    // are read singly.
    QTest::newRow("overlong UTF-8") << QByteArray("\xC0\xAF") << QStringLiteral("\u00C0\u00AF\r\n");
    // The three bytes would spell the surrogate U+D800, which UTF-8 does not allow. Each becomes a
    // character of its own, 0x80 again the euro sign.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << QStringLiteral("\u00ED\u00A0\u20AC\r\n");
    // Windows-1252 has no character for 0x81; it is kept as the control character of the same
    // number instead of being dropped.
    QTest::newRow("byte undefined in 1252") << QByteArray("\x81") << QStringLiteral("\u0081\r\n");
    const QString limit(int(zephra::MAX_HELP_LINE_CHARACTERS), QLatin1Char('A'));
    QTest::newRow("a line at the length limit")
        << (limit + QStringLiteral("\n")).toUtf8() << limit + QStringLiteral("\r\n");
    // Two full lines and two more characters: the break falls after each full line, and "BC" is
    // left as a short third one.
    QTest::newRow("a longer line is broken")
        << (limit + limit + QStringLiteral("BC")).toUtf8()
        << limit + QStringLiteral("\r\n") + limit + QStringLiteral("\r\nBC\r\n");
    // Each of these letters takes two bytes in UTF-8. A limit counted in bytes would cut the line
    // halfway; counted in characters, only the euro sign moves to the next line.
    const QString accented(int(zephra::MAX_HELP_LINE_CHARACTERS), QChar(0xE9));
    QTest::newRow("broken after characters, not bytes")
        << (accented + QStringLiteral("\u20AC")).toUtf8()
        << accented + QStringLiteral("\r\n\u20AC\r\n");
}

void TestHelp::loadsLinesEndedByCrLf()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZEPHRA.HLP"));
    writeBytes(path, file);

    const auto loaded = zephra::loadHelpText(stdPath(path));

    // Checked before the value is read, because dereferencing an empty optional is undefined.
    QVERIFY(loaded.has_value());
    // fromStdString() decodes UTF-8, so the loader has to return UTF-8 also for a file that came
    // in as Windows-1252.
    QCOMPARE(QString::fromStdString(*loaded), text);
}

void TestHelp::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("missing") << Obstacle::Nothing;
    QTest::newRow("folder") << Obstacle::Folder;
    QTest::newRow("FIFO with no writer") << Obstacle::Fifo;
    QTest::newRow("link to /dev/zero") << Obstacle::LinkToDevZero;
    // Such a file passes for a regular one and states a size of 0, so neither its type nor its
    // stated size gives it away.
    QTest::newRow("link to a /proc file of size 0 that never ends") << Obstacle::LinkToEndlessFile;
}

void TestHelp::refusesWhatIsNotARegularFile()
{
    QFETCH(Obstacle, obstacle);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZEPHRA.HLP"));
    // If the obstacle could not be made, the path would simply be missing and the refusal below
    // would prove nothing.
    QVERIFY(putObstacle(path, obstacle));

    // A FIFO would block here, and /dev/zero or /proc/self/pagemap would
    // never end.
    QVERIFY(!zephra::loadHelpText(stdPath(path)).has_value());
}

void TestHelp::refusesATextOverTheSizeLimit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZEPHRA.HLP"));
    // One byte too many is refused, and exactly the limit is accepted below. The limit is on the
    // bytes of the file: the loaded text may be longer, since line ends are added to it.
    writeBytes(path, QByteArray(int(zephra::MAX_HELP_FILE_BYTES) + 1, 'A'));
    QVERIFY(!zephra::loadHelpText(stdPath(path)).has_value());
    writeBytes(path, QByteArray(int(zephra::MAX_HELP_FILE_BYTES), 'A'));
    QVERIFY(zephra::loadHelpText(stdPath(path)).has_value());
}

void TestHelp::showsMarkupAsPlainCharacters()
{
    Panel panel;
    writeBytes(panel.helpFile(), "<b>bold</b>\r\n<img src=\"x.png\">\r\n&amp; caf\xE9\r\n");

    panel.chooseHelp();

    QVERIFY(panel.help());
    QVERIFY(panel.help()->isVisible());
    QCOMPARE(panel.shown(), QStringLiteral("<b>bold</b>\n<img src=\"x.png\">\n&amp; caf\u00E9\n"));
    QVERIFY(panel.toolkit.boxes.empty());
}

// A line with no break point used to be laid out at a cost growing with the
// square of its length: 150 s for this one, with the whole panel frozen.
void TestHelp::longLineWithoutBreaksOpensPromptly()
{
    Panel panel;
    const QByteArray line(2 * 1000 * 1000, 'W');
    writeBytes(panel.helpFile(), line);
    // Started after the file is written, so only opening, laying out and painting are timed.
    QElapsedTimer clock;
    clock.start();

    panel.chooseHelp();
    QVERIFY(panel.help());
    QVERIFY(QTest::qWaitForWindowExposed(panel.help()));
    // Shown at its end as well: every part of the line is laid out.
    panel.text()->verticalScrollBar()->setValue(panel.text()->verticalScrollBar()->maximum());
    // repaint() paints before it returns. update() would leave the work to the event loop, outside
    // the measured time.
    panel.text()->viewport()->repaint();

    // Generous: well under a second is expected; the old layout took minutes.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // The loader breaks the long line, so the line ends are taken out before comparing; what
    // remains must be the whole line with nothing lost at a break.
    QCOMPARE(panel.shown().remove(QLatin1Char('\n')), QString::fromLatin1(line));
    QVERIFY(panel.text()->verticalScrollBar()->maximum() > 1000); // wrapped, not one row
    QVERIFY(panel.toolkit.boxes.empty());
}

void TestHelp::secondHelpShowsTheOpenWindowWithoutReading()
{
    Panel panel;
    writeBytes(panel.helpFile(), "OLD\r\n");
    panel.chooseHelp();
    HELP_FORM *first = panel.help();
    QVERIFY(first);

    // The file changes while the window is open, so a second reading would show up as "NEW".
    writeBytes(panel.helpFile(), "NEW\r\n");
    panel.chooseHelp();

    QCOMPARE(panel.help(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(panel.shown(), QStringLiteral("OLD\n"));
    // Counts visible windows only: a closed help window may still be in the list until it is
    // deleted.
    const auto helpWindows = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += qobject_cast<HELP_FORM *>(widget) && widget->isVisible();
        return count;
    };
    QCOMPARE(helpWindows(), 1);
}

void TestHelp::helpAfterClosingReadsTheFileAgain()
{
    Panel panel;
    writeBytes(panel.helpFile(), "OLD\r\n");
    panel.chooseHelp();
    QVERIFY(panel.help());
    writeBytes(panel.helpFile(), "NEW\r\n");

    // Closed, and "HELP" chosen before the closed window is gone.
    QVERIFY(panel.help()->close());
    // No event is processed between close() and this call. The panel must not take the closed
    // window for an open one and show its old text.
    panel.chooseHelp();

    QVERIFY(panel.help());
    QVERIFY(panel.help()->isVisible());
    QCOMPARE(panel.shown(), QStringLiteral("NEW\n"));
}

void TestHelp::missingHelpFileGivesTheBoxAndNoWindow_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::newRow("no file") << Obstacle::Nothing;
    QTest::newRow("folder in its place") << Obstacle::Folder;
    QTest::newRow("FIFO in its place") << Obstacle::Fifo;
}

void TestHelp::missingHelpFileGivesTheBoxAndNoWindow()
{
    QFETCH(Obstacle, obstacle);
    // Either file would be opened in place of the missing one, and no box would appear.
    if (QFile::exists(installed()) || QFile::exists(besideProgram()))
        QSKIP("a help file is installed on this machine");
    Panel panel;
    QVERIFY(putObstacle(panel.helpFile(), obstacle));

    panel.chooseHelp();

    const std::vector<RecordingToolkit::Box> expected {{"CAN'T OPEN HELP FILE", "HELP ERROR"}};
    // Comparing the whole list also fails if the box is shown twice.
    QCOMPARE(panel.toolkit.boxes, expected);
    QVERIFY(!panel.help());
    // Objects given to deleteLater() go only when such events are delivered. Delivering them here
    // leaves in the list below only a window that would really stay.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<HELP_FORM *>(widget));
}

// The box keeps its words; the reason is its detailed text, and goes to
// standard error too.
void TestHelp::helpFileOverTheLimitSaysWhy()
{
    Panel panel;
    writeBytes(panel.helpFile(), QByteArray(int(zephra::MAX_HELP_FILE_BYTES) + 1, 'A'));
    std::ostringstream caught;
    std::streambuf *before = std::cerr.rdbuf(caught.rdbuf());
    panel.chooseHelp();
    // Put back before any check: a failing check returns from the test, and std::cerr would be
    // left writing to a buffer that no longer exists.
    std::cerr.rdbuf(before);

    const std::vector<RecordingToolkit::Box> expected {{"CAN'T OPEN HELP FILE", "HELP ERROR"}};
    QCOMPARE(panel.toolkit.boxes, expected);
    const std::string why = panel.helpFile().toStdString() + ": larger than 4 MB";
    // front() on an empty list is undefined, so the count is checked first.
    QCOMPARE(panel.toolkit.boxes.size(), size_t(1));
    const std::string &details = panel.toolkit.boxes.front().details;
    // Only the beginning is compared, so more text may follow the reason.
    QVERIFY2(details.starts_with(why), details.c_str());
    QVERIFY2(caught.str().find(why) != std::string::npos, caught.str().c_str());
    QVERIFY(!panel.help());
}

void TestHelp::siteHelpFileWinsOverTheShippedOne()
{
    // Declared before the file is written and before the panel, so it is destroyed last and
    // removes the file however the test ends.
    const RemoveAfter shipped {besideProgram()};
    writeBytes(besideProgram(), "SHIPPED\r\n");
    Panel panel;
    writeBytes(panel.helpFile(), "SITE\r\n");

    panel.chooseHelp();
    QCOMPARE(panel.shown(), QStringLiteral("SITE\n"));

    // With the site's file gone, an installed copy could be shown instead of the one beside the
    // program.
    if (QFile::exists(installed()))
        QSKIP("a help file is installed on this machine");
    // Needed because "HELP" with the window still open only shows it again and reads nothing.
    QVERIFY(panel.help()->close());
    QVERIFY(QFile::remove(panel.helpFile()));
    panel.chooseHelp();
    QCOMPARE(panel.shown(), QStringLiteral("SHIPPED\n"));
}

void TestHelp::closingThePanelLeavesTheHelpWindowOpen()
{
    Panel panel;
    writeBytes(panel.helpFile(), "A\r\n");
    panel.chooseHelp();
    // Becomes null by itself when the window is deleted, so the later checks can tell whether it
    // survived the panel.
    const QPointer<HELP_FORM> help = panel.help();
    QVERIFY(help);

    // The help window is the panel's own while both are open; once the panel
    // is closed it is a window of its own, which keeps the program running
    // (Qt ends a program when no window without a transient parent is left).
    QCOMPARE(help->windowHandle()->transientParent(), panel.form->windowHandle());
    QVERIFY(panel.form->close());
    QCOMPARE(help->windowHandle()->transientParent(), nullptr);
    panel.form.reset();
    // Carries out a deletion that closing the panel may have put off, so that the window cannot
    // pass the checks while waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(help);
    QVERIFY(help->isVisible());
    // Searched from the window itself, as panel.text() goes through the form, which no longer
    // exists.
    QCOMPARE(help->findChild<QPlainTextEdit *>(QStringLiteral("Text1"))->toPlainText(),
             QStringLiteral("A\n"));
}

void TestHelp::helpWindowLooksAsDrawn()
{
    Panel panel;
    // 2000 letters without a space are far wider than the window, so the text must wrap inside a
    // word.
    writeBytes(panel.helpFile(), QByteArray(2000, 'W') + "\r\n");
    panel.chooseHelp();
    HELP_FORM *help = panel.help();
    QVERIFY(help);
    QPlainTextEdit *text = panel.text();
    QVERIFY(text);

    // Beside the panel, not in front of it as a dialog.
    QVERIFY(!help->isModal());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(help->windowTitle(), QStringLiteral("ZEPHRA HELP FILE"));
    // Placed beside the panel (tests/e2e/panel_placement.sh measures that
    // under a window manager), and always on the panel's screen.
    QVERIFY(panel.form->screen()->availableGeometry().contains(help->frameGeometry()));
    // 15 twips make one pixel.
    QCOMPARE(help->size(), QSize(8565 / 15, 5310 / 15));
    QCOMPARE(help->palette().color(QPalette::Window),
             QApplication::palette().color(QPalette::Base));
    QCOMPARE(help->font().pointSizeF(), 8.25);
    QVERIFY(help->font().bold());
    QVERIFY(help->font().families().startsWith(QStringLiteral("MS Sans Serif")));

    // 8535 / 15 = 569 and 5295 / 15 = 353, against a window of 571 by 354: the box starts in the
    // corner and falls two pixels short in width and one in height.
    QCOMPARE(text->geometry(), QRect(0, 0, 8535 / 15, 5295 / 15));
    QCOMPARE(text->palette().color(QPalette::Text), QColor(0, 128, 0));
    QCOMPARE(text->font().pointSizeF(), 9.75);
    QVERIFY(text->font().bold());
    // Only the first family is fixed, so others may follow as fallbacks.
    QVERIFY(text->font().families().startsWith(QStringLiteral("Courier")));
    // QFontInfo describes the font really found on this machine, so a substitute for Courier must
    // have a fixed pitch too.
    QVERIFY(QFontInfo(text->font()).fixedPitch());

    // The long line wraps: a vertical scroll bar, never a horizontal one.
    QVERIFY(text->verticalScrollBar()->isVisible());
    QVERIFY(!text->horizontalScrollBar()->isVisible());
    QVERIFY(text->verticalScrollBar()->maximum() > 0);

    // Read-only: typing changes nothing.
    const QString before = text->toPlainText();
    QTest::keyClicks(text->viewport(), QStringLiteral("typed"));
    QCOMPARE(text->toPlainText(), before);
}

// Makes the application object and runs the slots. The class is declared in a source file, so the
// moc output has to be included after it.
QTEST_MAIN(TestHelp)
#include "tst_help.moc"
