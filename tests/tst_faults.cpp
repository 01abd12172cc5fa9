// Faults from outside: a line that stops taking bytes, a network port whose
// server never answers, many commands in a row, and files that change under
// the running program.
#include "session/session.h"
#include "support/device_servers.h"
#include "support/files.h"
#include "support/mouse_panel.h"
#include "support/silent_toolkit.h"
#include "support/toolkit_view.h"
#include "ui/help/help_form.h"
#include "ui/help/help_text.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <malloc.h>

#include <fcntl.h>
#include <unistd.h>

using namespace zephra;
using namespace zephra::test;

namespace {

// Writes to the terminal until its queues take no more.
void fillUp(const std::string &device)
{
    // Without O_NONBLOCK the write that finds the queue full would wait for good. O_NOCTTY keeps
    // the terminal from becoming the test's controlling one.
    const int fd = ::open(device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const std::string block(4096, '\0');
    // A write may take only part of the block and still counts as progress; the loop ends at the
    // first one that takes nothing.
    while (::write(fd, block.data(), block.size()) > 0) { }
    // EAGAIN tells a full queue from any other failure. It is checked before the close, which may
    // change errno.
    QCOMPARE(errno, EAGAIN);
    ::close(fd);
}

// Bytes handed out by glibc's malloc and not yet freed. Unlike the size of the process, this falls
// again when memory is freed, so two readings can be compared.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Menu actions are found by object name, not by the text shown. The result is null when no action
// has that name.
QAction *menuItem(Form1 &form, const char *name)
{
    return form.findChild<QAction *>(QString::fromLatin1(name));
}

} // namespace

class FaultsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void heldArrowOnALineThatTakesNoMoreBytes();
    void panelShowsTheWaitForANetworkPort_data();
    void panelShowsTheWaitForANetworkPort();
    void tenThousandCommandsLeaveNothingBehind();
    void settingsFileReplacedBeforeSave();
    void settingsFileReplacedByAFolderBeforeSave();
    void settingsFolderRemovedBeforeSave();
    void helpFileDeletedWhileShown();
};

void FaultsTest::heldArrowOnALineThatTakesNoMoreBytes()
{
    MousePanel panel;
    // Reading has to stop before the line is filled, or the reader would make room again.
    panel.stopReading(); // nobody reads: the line fills, then every write waits
    fillUp(panel.pty.devicePath()); // at the line's pace that would take a minute
    panel.press("SHIFTUP_COM"); // returns when the hold is over
    // The hold ends at the first failure: one box, not one for each repeat.
    QCOMPARE(panel.toolkit.boxes.size(), size_t(1));
    QCOMPARE(panel.toolkit.boxes[0].title, "SERIAL PORT ERROR");
    // The button is still down at this point, so it is the failure that cleared the hold, not a
    // release.
    QCOMPARE(panel.form->session().state().KEY_HELD, int16_t(0));
    QCOMPARE(panel.form->session().state().PORT_NUMBER, int16_t(27));
    // The failed port has been closed: no descriptor on the terminal is left open.
    QCOMPARE(openDescriptorsOf(panel.pty.devicePath()), 0);
    panel.release("SHIFTUP_COM");
}

void FaultsTest::panelShowsTheWaitForANetworkPort_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("held");
    QTest::addRow("click on CHOP") << "CHOP_COM" << false;
    // The click is released at once, whereas here the button stays down until the failure has been
    // reported.
    QTest::addRow("SHIFT up held") << "SHIFTUP_COM" << true;
}

// COM1 on a server that accepts the connection and never answers: while the
// command waits for it the panel answers the keyboard and shows a busy
// cursor; the failure's box ends the wait, and the busy cursor with it.
void FaultsTest::panelShowsTheWaitForANetworkPort()
{
    QFETCH(QString, key);
    QFETCH(bool, held);
    SilentServer server;
    QVERIFY(server.port() > 0);
    PanelFixture fixture;
    fixture.writeFile("ports.conf",
                      "COM1 = rfc2217://127.0.0.1:" + std::to_string(server.port()) + "\n");
    Form1 &form = fixture.open();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget *panel = form.centralWidget();
    // cursor() alone would also give a cursor inherited from a parent, so the attribute is asked
    // whether the panel has one of its own.
    const auto showsBusy = [panel] {
        return panel->testAttribute(Qt::WA_SetCursor) && panel->cursor().shape() == Qt::BusyCursor;
    };
    QVERIFY(!showsBusy());

    QWidget *widget = form.findChild<QWidget *>(key);
    QVERIFY(widget);
    // The events go to the window, in its coordinates, and Qt finds the widget under them as it
    // does for a real mouse.
    const QPoint at = widget->mapTo(&form, widget->rect().center());
    QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, at);
    if (!held)
        QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, at);
    // The connect waits up to the line's bound of 2 s before it fails.
    QTRY_VERIFY_WITH_TIMEOUT(showsBusy() || !fixture.toolkit.boxes.empty(), 5000);
    QVERIFY2(fixture.toolkit.boxes.empty(), "the wait was never shown");
    QVERIFY(showsBusy());

    auto *options = form.findChild<QMenu *>(QStringLiteral("OPTIONS"));
    QVERIFY(options);
    // The menu can open only if events are still handled while the command waits for the server.
    QTest::keyClick(form.windowHandle(), Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(QApplication::activePopupWidget(), options);
    // The menu is closed again so that an open popup does not take the mouse release that follows.
    QTest::keyClick(options, Qt::Key_Escape);
    QTRY_VERIFY(!options->isVisible());

    QVERIFY(fixture.settle());
    // Let go only after the wait has ended, so the failure arrives in the middle of a hold.
    if (held)
        QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, at);
    const RecordingToolkit::Box serialError {"CAN'T OPEN SPECIFIED PORT", "SERIAL PORT ERROR"};
    QCOMPARE(fixture.toolkit.boxes, std::vector {serialError});
    QVERIFY(!form.session().snapshot().held);
    // The panel's own cursor is removed altogether, not just changed to another shape.
    QVERIFY(!panel->testAttribute(Qt::WA_SetCursor));
}

void FaultsTest::tenThousandCommandsLeaveNothingBehind()
{
    Pty pty;
    QTemporaryDir lockDir;
    SilentToolkit toolkit;
    ToolkitView view(toolkit);
    SessionConfig config;
    config.configDir = lockDir.path().toStdString();
    config.commOptions = MSComm::Options {{lockDir.path().toStdString()}};
    // Port 1 leads to the terminal, port 2 to a device that does not exist, so the run mixes
    // commands that work with ones that fail. The terminal is captured by reference, and being
    // declared before the session it outlives it.
    config.resolver = [&pty](int16_t port) -> std::optional<std::string> {
        if (port == 1)
            return pty.devicePath();
        if (port == 2)
            return std::string("/dev/zephra-no-such-device");
        return std::nullopt;
    };
    Session session(view, std::move(config));
    const auto run = [&](int commands) {
        for (int i = 0; i < commands; ++i) {
            // Every fourth command goes to the missing device. The command byte below wraps at
            // 256, so all byte values are sent.
            session.usePort(static_cast<int16_t>(i % 4 == 0 ? 2 : 1));
            session.SEND_COMMAND(static_cast<uint8_t>(i));
            // Each command is finished before the next one starts, so nothing is pending when the
            // heap is measured.
            session.waitForLine();
            // The view records what it is told. Left alone, that record would grow and be counted
            // as memory kept by the session.
            view.codes.clear();
            // Nobody else reads the terminal, so it is emptied now and then, before its queue can
            // fill and hold up the writes.
            if (i % 64 == 0)
                pty.drain(std::chrono::milliseconds(0));
        }
    };
    run(1000); // warm up whatever the first commands allocate once
    const size_t before = heapInUse();
    run(10000);
    pty.drain(std::chrono::milliseconds(0));
    // One box for each failed command, a quarter of both runs: 1000 / 4 = 250 and 10000 / 4 =
    // 2500.
    QCOMPARE(toolkit.boxes, 250 + 2500);
    QCOMPARE(openDescriptorsOf(pty.devicePath()), 0);
    QVERIFY(!isExclusive(pty.devicePath()));
    // The allowance is smaller than one byte per command, so even the smallest leak on each of the
    // 10000 would show.
    QVERIFY2(heapInUse() <= before + 4096, "the command path keeps memory");
}

void FaultsTest::settingsFileReplacedBeforeSave()
{
    PanelFixture panel(std::string("\x02\x00\x01\x00", 4));
    Form1 &form = panel.open();
    const std::string path = panel.configDir() + "/ZEPHRA.SET";
    std::filesystem::remove(path);
    // The new file differs from what was loaded in its first byte and has two bytes more. The
    // stream is a temporary, closed at the end of the statement, so the file is complete before
    // the menu is used.
    std::ofstream(path, std::ios::binary) << std::string("\x03\x00\x01\x00\x07\x08", 6);
    menuItem(form, "BEEPCOM")->trigger(); // beep off, saved into the new file
    // The first four bytes come from the running program, so the 2 it loaded replaces the new
    // file's 3. The two bytes after them are kept as they were found.
    QCOMPARE(test::rawBytes(path), QByteArray("\x02\x00\x00\x00\x07\x08", 6));
    QVERIFY(panel.toolkit.boxes.empty());
}

void FaultsTest::settingsFileReplacedByAFolderBeforeSave()
{
    PanelFixture panel(std::string("\x02\x00\x01\x00", 4));
    Form1 &form = panel.open();
    const std::string path = panel.configDir() + "/ZEPHRA.SET";
    // The file has to go first, as a folder can't be made under a name that is taken.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    menuItem(form, "COM1COM")->trigger();
    QCOMPARE(panel.toolkit.boxes.size(), size_t(1));
    QCOMPARE(panel.toolkit.boxes[0].message, "CAN'T SAVE SETTINGS");
    QCOMPARE(panel.toolkit.boxes[0].title, "SETTINGS ERROR");
    QCOMPARE(form.session().state().PORT_NUMBER, int16_t(1)); // the choice holds for this run
    QVERIFY(std::filesystem::is_directory(path));
    // The port chosen is in use although it could not be saved: the click's byte arrives on the
    // terminal.
    QTest::mouseClick(form.findChild<QWidget *>("CHOP_COM"), Qt::LeftButton);
    QCOMPARE(panel.pty.read(1), Bytes {15});
}

void FaultsTest::settingsFolderRemovedBeforeSave()
{
    PanelFixture panel(std::string("\x02\x00\x01\x00", 4));
    Form1 &form = panel.open();
    std::filesystem::remove_all(panel.configDir());
    menuItem(form, "COM3COM")->trigger();
    QVERIFY(panel.toolkit.boxes.empty());
    // The save made the folder again and wrote the whole setting: the new port, with the third
    // byte as it was loaded.
    QCOMPARE(test::rawBytes(panel.configDir() + "/ZEPHRA.SET"), QByteArray("\x03\x00\x01\x00", 4));
}

void FaultsTest::helpFileDeletedWhileShown()
{
    PanelFixture panel;
    Form1 &form = panel.open();
    const std::string path = panel.configDir() + "/ZEPHRA.HLP";
    std::ofstream(path, std::ios::binary) << "KEYS\r\nCHOP\r\n";
    menuItem(form, "HELP")->trigger();
    // Becomes null when the window is deleted, which the test relies on below.
    QPointer<HELP_FORM> help = form.helpForm();
    QVERIFY(help && help->isVisible());
    std::filesystem::remove(path);
    menuItem(form, "HELP")->trigger(); // still open: shown again, not reloaded
    // The text loaded at first is still there, with its CR LF line ends turned into single
    // newlines.
    QCOMPARE(help->findChild<QPlainTextEdit *>("Text1")->toPlainText(), "KEYS\nCHOP\n");
    QVERIFY(panel.toolkit.boxes.empty());
    help->close();
    // The window is deleted after it closes, possibly by a later event, hence the wait.
    QTRY_VERIFY(!help);

    // Opened again, the text is looked for afresh: another copy, or the box.
    const auto candidates = helpFileCandidates(panel.configDir());
    // Some of the places searched may lie outside the test's folder and hold a copy on this
    // machine. The test therefore looks for itself and expects the outcome that fits.
    const bool anyLeft
        = std::any_of(candidates.begin(), candidates.end(),
                      [](const std::string &p) { return std::filesystem::exists(p); });
    menuItem(form, "HELP")->trigger();
    if (anyLeft) {
        QVERIFY(form.helpForm() && form.helpForm()->isVisible());
        form.helpForm()->close();
    } else {
        QCOMPARE(panel.toolkit.boxes.size(), size_t(1));
        QCOMPARE(panel.toolkit.boxes[0].message, "CAN'T OPEN HELP FILE");
        QCOMPARE(panel.toolkit.boxes[0].title, "HELP ERROR");
        // A failed load leaves no empty help window behind.
        QVERIFY(!form.helpForm());
    }
}

QTEST_MAIN(FaultsTest)
#include "tst_faults.moc"
