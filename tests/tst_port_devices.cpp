// The PORT DEVICES... window on a running panel: a device chosen for a port
// takes the next command at once, ports.conf keeps the user's lines, a save
// that fails changes nothing and says so, and the reason of the last failed
// command is shown with what to do.
#include "support/captured_stderr.h"
#include "support/file_access.h"
#include "support/settings_fixture.h"
#include "ui/settings/port_devices_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTemporaryFile>

#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zephra;
using zephra::test::BusyPort;
using zephra::test::CapturedStderr;
using zephra::test::SettingsFixture;

namespace {

using Bytes = std::vector<unsigned char>;

// Devices that come and go at the test's word: a USB adapter cannot be
// plugged in here. Each change is announced through a real descriptor.
struct FakeBus
{
    // A test assigns this list freely, but an open window learns of the change only after
    // announce().
    std::vector<SerialDevice> devices;
    // The read end is the descriptor a watch hands out, and announce() writes to the other end.
    int pipe[2] = {-1, -1};

    // O_NONBLOCK is essential: takeEvents() reads until nothing is left, and on a blocking pipe
    // that last read would hang the test.
    FakeBus() { (void)::pipe2(pipe, O_NONBLOCK | O_CLOEXEC); }
    ~FakeBus()
    {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    // The value of the byte has no meaning; its arrival makes the descriptor readable.
    void announce() { QCOMPARE(::write(pipe[1], "!", 1), ssize_t(1)); }
};

// Stands in for the real device watch. It holds no devices of its own but shares the bus, so a
// test can change the list after the window has taken the watch, and the pipe stays open as long
// as either side needs it.
class FakeWatch : public DeviceWatch
{
public:
    explicit FakeWatch(std::shared_ptr<FakeBus> bus)
        : bus_(std::move(bus))
    { }
    std::vector<SerialDevice> devices() override { return bus_->devices; }
    int fd() const override { return bus_->pipe[0]; }
    // Empties the pipe, so several announcements made close together count as one event. A byte
    // left behind would keep the descriptor readable and report the same change again. Returns
    // false if nothing had arrived.
    bool takeEvents() override
    {
        char byte;
        bool any = false;
        while (::read(bus_->pipe[0], &byte, 1) == 1)
            any = true;
        return any;
    }

private:
    std::shared_ptr<FakeBus> bus_;
};

// Only the node and the stable name vary. Vendor, model and serial are fixed because
// listFollowsDevicesComingAndGoing looks for them in the text of the list entry.
SerialDevice adapter(const std::string &node, const std::string &stableName)
{
    SerialDevice device;
    device.node = node;
    device.stableName = stableName;
    device.driver = "ftdi_sio";
    device.vendor = "FTDI";
    device.model = "FT232R USB UART";
    device.serial = "A5069RR4";
    return device;
}

// The settings fixture with a fake bus and helpers that work the PORT DEVICES... window through
// its widgets. Apart from startOnPort2() and openDevices(), the helpers need that window to be
// open, since they look their widgets up in it by object name.
struct Panel : SettingsFixture
{
    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();

    // The panel on port 2 with the four terminals mapped, devices from the bus.
    Form1 &startOnPort2()
    {
        put("ZEPHRA.SET", QByteArray::fromHex("02000000"));
        mapPorts();
        Form1 &panel = start();
        // Set before the window is first opened, so that it never looks at the machine's real
        // devices. Each call makes a new watch on the same bus. The lambda keeps this, so the
        // Panel must stay where it is.
        panel.makeDeviceWatch = [this] { return std::make_unique<FakeWatch>(bus); };
        return panel;
    }

    // Goes through the menu item as a user would and returns the window, or null if none came up.
    // QVERIFY cannot be used in a function that returns a value, so a window that is slow to
    // appear only gives a warning.
    PortDevicesWindow *openDevices()
    {
        choose("PORTDEVCOM");
        PortDevicesWindow *window = form->portDevicesWindow();
        if (window && !QTest::qWaitForWindowExposed(window))
            qWarning("PORT DEVICES window not exposed");
        return window;
    }

    // The port number is part of the object name: port 2 is "COM2DEVICE". Ports count from 1,
    // while the fixture's ptys count from 0.
    QComboBox *choice(int port) const
    {
        return form->portDevicesWindow()->findChild<QComboBox *>(
            QStringLiteral("COM%1DEVICE").arg(port));
    }
    QString label(const QString &name) const
    {
        return form->portDevicesWindow()->findChild<QLabel *>(name)->text();
    }

    // Clears the field and types the path key by key, so the window sees the same editing signals
    // as from a user, which setting the text from code would not give.
    void type(int port, const std::string &path)
    {
        QLineEdit *edit = choice(port)->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(path));
    }

    // Chooses a device from the drop-down list by the stable name stored as the entry's data, not
    // by its visible text.
    void pick(int port, const QString &stableName)
    {
        QComboBox *combo = choice(port);
        // findData() gives -1 for a name that is not listed. The loop below includes the index
        // itself, so entry 0 takes one press of Down and entry 2 takes three.
        const int index = combo->findData(stableName);
        QVERIFY(index >= 0);
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        // Keys sent before the list is on screen could be lost.
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        // Down to the adapter's line, then Return, as a user at the keyboard.
        for (int row = 0; row <= index; ++row)
            QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        // The list closes through the event loop, so the choice is read by the caller only after
        // it has gone.
        QTRY_VERIFY(!view->isVisible());
    }

    void clickButton(const char *name)
    {
        auto *button = form->portDevicesWindow()->findChild<QPushButton *>(name);
        QVERIFY2(button, name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

} // namespace

// Each test starts its own panel, works the window through its widgets, and then checks two
// things: the bytes of ports.conf and the terminal on which the next command arrives. A click on
// CHOP, which sends code 15, serves as the probe for the device a port now leads to. Port n
// belongs to ptys[n - 1], so port 2 is read at ptys[1].
class PortDevicesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void menuKeepsItsItemsAndOpensOneNonModalWindow();
    void deviceChosenForCom2TakesTheNextCommand_data();
    void deviceChosenForCom2TakesTheNextCommand();
    void failedSaveChangesNothingAndSaysSo();
    void lastFailureIsShownWithItsReason();
    void permissionFailureTellsTheFix();
    void aPortWithoutADeviceShowsWhy();
    void listFollowsDevicesComingAndGoing();
};

// A port whose line the map could not read: the window says why beside it,
// and after a click the last failure says the same, with no advice of its
// own (the reason says what to mend). Choosing a device there mends it.
void PortDevicesTest::aPortWithoutADeviceShowsWhy()
{
    Panel panel;
    panel.put("ZEPHRA.SET", QByteArray::fromHex("02000000"));
    // The path is relative, so the line is refused although it names a valid port. The reason is
    // kept for COM2 and has to turn up in two places below.
    panel.put("ports.conf", "COM2 = ttyUSB0\n");
    Form1 &form = panel.start();
    form.makeDeviceWatch = [&panel] { return std::make_unique<FakeWatch>(panel.bus); };
    const QString reason = QStringLiteral("%1, line 1: \"ttyUSB0\" is not an absolute path; a line "
                                          "reads like COM2 = /dev/ttyUSB0")
                               .arg(panel.path("ports.conf"));
    // The click comes before the window is opened, so the window must show a failure that happened
    // before it existed.
    panel.click("CHOP_COM");
    QCOMPARE(panel.sentAnywhere(), QByteArray());
    panel.openDevices();
    QCOMPARE(panel.label("COM2STATE"), "no device: " + reason);
    // A port nothing names says how to name it.
    QCOMPARE(panel.label("COM1STATE"),
             "COM1: has no device; give it one in PORT DEVICES... (the panel's OPTIONS menu) or "
             "with the line \"COM1 = /dev/ttyUSB0\" in "
                 + panel.path("ports.conf"));
    QCOMPARE(panel.label("LAST_FAILURE"), "Last failure on COM2: cannot open COM2: " + reason);

    panel.type(2, panel.ptys[1].devicePath());
    panel.clickButton("OK");
    // The window goes away through the event loop, so its absence is waited for and not tested at
    // once.
    QTRY_VERIFY(!form.portDevicesWindow());
    // A failed send leaves the session on port number 27, as tst_panel.cpp shows, so port 2 is
    // chosen again before the next click.
    panel.choose("COM2COM");
    panel.click("CHOP_COM");
    QCOMPARE(panel.ptys[1].read(1), Bytes {15});
}

void PortDevicesTest::menuKeepsItsItemsAndOpensOneNonModalWindow()
{
    Panel panel;
    Form1 &form = panel.startOnPort2();
    // Taken before the window opens, to show afterwards that opening and cancelling left every
    // byte as it was.
    const QByteArray map = test::rawBytes(panel.path("ports.conf"));
    auto *options = form.findChild<QMenu *>(QStringLiteral("OPTIONS"));
    QStringList items;
    for (QAction *item : options->actions())
        items << item->objectName() + '=' + item->text();
    // The middle entry has nothing before the equals sign because the object name is set on the
    // submenu, not on the action that opens it.
    QCOMPARE(items,
             QStringList({"BEEPCOM=BEEP ON/OFF", "=SET COM PORT", "PORTDEVCOM=PORT DEVICES..."}));

    PortDevicesWindow *window = panel.openDevices();
    QVERIFY(window);
    QCOMPARE(window->windowModality(), Qt::NonModal);
    for (int port = 1; port <= 4; ++port)
        QCOMPARE(panel.choice(port)->currentText(),
                 QString::fromStdString(panel.ptys[port - 1].devicePath()));
    // Comparing pointers is enough here: the first window is still alive, so a second one could
    // not have the same address.
    QCOMPARE(panel.openDevices(), window); // chosen again: the same window

    // The panel goes on working beside it.
    panel.click("CHOP_COM");
    QCOMPARE(panel.ptys[1].read(1), Bytes {15});

    panel.clickButton("CANCEL");
    QTRY_VERIFY(!form.portDevicesWindow());
    QCOMPARE(test::rawBytes(panel.path("ports.conf")), map);
    QVERIFY(panel.toolkit.boxes.empty());
}

// The two ways of choosing save different text: a typed path is kept as typed, while a list entry
// gives the adapter's stable name.
void PortDevicesTest::deviceChosenForCom2TakesTheNextCommand_data()
{
    QTest::addColumn<bool>("fromTheList");
    QTest::newRow("path typed") << false;
    QTest::newRow("adapter chosen from the list") << true;
}

void PortDevicesTest::deviceChosenForCom2TakesTheNextCommand()
{
    QFETCH(bool, fromTheList);
    Panel panel;
    // This terminal is not one of the four in the fixture, so a byte arriving here can only come
    // from the new choice.
    test::Pty adapterEnd; // the adapter's line, read at its other end
    // The adapter's stable name: a link to its node, as udev makes them.
    const QString byId = panel.dir.filePath("usb-FTDI_FT232R_USB_UART_A5069RR4-if00-port0");
    // A real link on disk, so that opening the stable name leads to the terminal.
    QVERIFY(QFile::link(QString::fromStdString(adapterEnd.devicePath()), byId));
    // The list is filled before the window opens, so no announcement is needed.
    panel.bus->devices = {adapter(adapterEnd.devicePath(), byId.toStdString())};

    panel.put("ZEPHRA.SET", QByteArray::fromHex("02000000"));
    // COM2 has no line yet, so saving must add one while leaving the comment and the COM1 line
    // untouched.
    panel.put("ports.conf",
              "# the bench, left to right\nCOM1 = "
                  + QByteArray::fromStdString(panel.ptys[0].devicePath()) + "\n");
    Form1 &form = panel.start();
    panel.toolkit.boxes.clear(); // nothing asked: port 2 is stored
    form.makeDeviceWatch = [&panel] { return std::make_unique<FakeWatch>(panel.bus); };
    panel.openDevices();

    const QString chosen = fromTheList ? byId : QString::fromStdString(adapterEnd.devicePath());
    if (fromTheList)
        panel.pick(2, byId);
    else
        panel.type(2, adapterEnd.devicePath());
    QCOMPARE(panel.choice(2)->currentText(), chosen);
    // Checked before OK: the state beside the field follows the choice itself, not the save.
    QVERIFY2(panel.label("COM2STATE").startsWith("present"), qPrintable(panel.label("COM2STATE")));
    panel.clickButton("OK");
    QTRY_VERIFY(!form.portDevicesWindow());

    const QByteArray saved = test::rawBytes(panel.path("ports.conf"));
    // The whole file is compared. The new line goes at the end, and ports 3 and 4, which have no
    // device, get no line.
    QCOMPARE(saved,
             "# the bench, left to right\nCOM1 = "
                 + QByteArray::fromStdString(panel.ptys[0].devicePath())
                 + "\nCOM2 = " + chosen.toUtf8() + "\n");
    // The tooltip has the device on its first line and the state on its second. value() gives an
    // empty string for a missing line, so a short tooltip fails the comparison and does not stop
    // the program.
    const QStringList tip = panel.item("COM2COM")->toolTip().split('\n');
    QCOMPARE(tip.value(0), chosen);
    QCOMPARE(tip.value(1), QStringLiteral("present"));

    // Port 2 is not chosen again and the panel is not restarted, which is what shows that the
    // saved map counts at once.
    panel.click("CHOP_COM");
    QCOMPARE(adapterEnd.read(1), Bytes {15});
    QVERIFY(panel.toolkit.boxes.empty());
}

void PortDevicesTest::failedSaveChangesNothingAndSaysSo()
{
    // The configuration folder is made read-only and the test gives up
    // root's power to write anywhere (tests run as root).
    Panel panel;
    Form1 &form = panel.startOnPort2();
    const QByteArray map = test::rawBytes(panel.path("ports.conf"));
    // A second terminal for the choice that must not take effect; it has to stay silent to the
    // end.
    test::Pty other;
    panel.openDevices();
    panel.type(2, other.devicePath());

    // Read and execute let the folder be listed and entered, but no file can be created or
    // replaced in it.
    QVERIFY(QFile::setPermissions(panel.config, QFile::ReadOwner | QFile::ExeOwner));
    {
        test::WithoutFileAccessOverride asUser;
        // If the override were still in force, the save would succeed in spite of the folder's
        // mode and the test would prove nothing.
        QVERIFY(asUser.active());
        panel.clickButton("OK");
    }
    // Write permission is given back straight away, so that the temporary folder can be cleaned up
    // even if a check below fails.
    QVERIFY(QFile::setPermissions(panel.config,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The window stays open so that the user's choice is not lost with the failed save.
    QVERIFY(form.portDevicesWindow() && form.portDevicesWindow()->isVisible());
    const QString said = panel.label("SAVE_ERROR");
    QVERIFY2(said.contains("not saved") && said.contains("Permission denied")
                 && said.contains("as it was"),
             qPrintable(said));
    QVERIFY(form.portDevicesWindow()->findChild<QLabel *>("SAVE_ERROR")->isVisible());
    QCOMPARE(test::rawBytes(panel.path("ports.conf")), map);
    // The two files are the settings and the map. Hidden files are counted as well, so a temporary
    // file left by the failed save would make it three.
    QCOMPARE(QDir(panel.config).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // The panel keeps the old map.
    panel.click("CHOP_COM");
    QCOMPARE(panel.ptys[1].read(1), Bytes {15});
    QCOMPARE(other.drain(), Bytes {});
}

void PortDevicesTest::lastFailureIsShownWithItsReason()
{
    Panel panel;
    Form1 &form = panel.startOnPort2();
    panel.openDevices();
    QVERIFY(!form.portDevicesWindow()->findChild<QLabel *>("LAST_FAILURE")->isVisible());

    BusyPort busy(panel.ptys[1].devicePath());
    // The device must really be held, or the click would succeed. The holder lives to the end of
    // the test.
    QVERIFY(busy.held());
    // Capture starts just before the click, so the one line expected comes from the failed command
    // alone.
    CapturedStderr stderrText;
    panel.click("CHOP_COM");
    const QStringList errors = stderrText.lines();
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].startsWith("zephra: "));
    // Cuts off the eight characters of "zephra: ". What remains must appear word for word in the
    // window.
    const QString reason = errors[0].mid(int(strlen("zephra: ")));
    QVERIFY2(reason.contains("in use"), qPrintable(reason));
    QCOMPARE(panel.toolkit.boxes.size(), size_t(1)); // the box as it always was

    // The open window shows it at once, and a window opened later too.
    for (int turn = 0; turn < 2; ++turn) {
        // Turn 0 looks at the window that was open during the failure, turn 1 at one opened
        // afterwards.
        QVERIFY(form.portDevicesWindow()->findChild<QLabel *>("LAST_FAILURE")->isVisible());
        const QStringList shown = panel.label("LAST_FAILURE").split('\n');
        QCOMPARE(shown.value(0), "Last failure on COM2: " + reason);
        QVERIFY2(shown.value(1).contains("other program"), qPrintable(shown.value(1)));
        panel.clickButton("CANCEL");
        // The old window must be gone first, since choosing the menu item while it exists gives
        // the same window back.
        QTRY_VERIFY(!form.portDevicesWindow());
        panel.openDevices();
    }
}

void PortDevicesTest::permissionFailureTellsTheFix()
{
    const group *dialout = ::getgrnam("dialout");
    // getgrnam() returns null for an unknown group, and the advice expected below names this one.
    if (!dialout)
        QSKIP("no group dialout on this machine");
    Panel panel;
    Form1 &form = panel.startOnPort2();
    const std::string device = panel.ptys[1].devicePath();
    // Changing the owner needs root's rights, so it comes before they are given up. With mode 0660
    // and another owner, a process outside the group can neither read nor write the device.
    QCOMPARE(::chown(device.c_str(), 65534, dialout->gr_gid), 0);
    QCOMPARE(::chmod(device.c_str(), 0660), 0);
    QStringList errors;
    {
        test::WithoutFileAccessOverride asUser;
        QVERIFY(asUser.active());
        CapturedStderr stderrText;
        panel.click("CHOP_COM");
        // Read before the window opens, so the two lines counted below belong to the click.
        errors = stderrText.lines();
        panel.openDevices();
    }
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors[0].contains(QString::fromStdString(device))
                 && errors[0].contains("permission denied"),
             qPrintable(errors[0]));
    // $USER stands in the message literally, for the user's shell to fill in.
    QCOMPARE(errors[1],
             "zephra: Join the group dialout with sudo usermod -aG dialout $USER, then "
             "log out and log in again.");
    const QString shown = panel.label("LAST_FAILURE");
    QVERIFY2(shown.contains("permission denied") && shown.contains("sudo usermod -aG dialout"),
             qPrintable(shown));
    QVERIFY(form.portDevicesWindow()->isVisible());
}

void PortDevicesTest::listFollowsDevicesComingAndGoing()
{
    Panel panel;
    panel.startOnPort2();
    panel.openDevices();
    const std::string plugged = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5069RR4-if00-port0";
    // The test creates no file at this path, so the state beside the field has to follow the bus.
    panel.type(3, plugged);
    QVERIFY2(panel.label("COM3STATE").startsWith("absent"), qPrintable(panel.label("COM3STATE")));
    // Typed text fills the field but adds no entry to the list, which holds only devices the watch
    // reports.
    QCOMPARE(panel.choice(3)->count(), 0);

    panel.bus->devices = {adapter("/dev/ttyUSB0", plugged)};
    // The list is changed first and announced second, so that the window finds the new devices
    // when it looks.
    panel.bus->announce();
    // The event reaches the window through the event loop, so the count is polled until it
    // changes.
    QTRY_COMPARE(panel.choice(3)->count(), 1);
    QVERIFY(panel.choice(3)->itemText(0).contains("FTDI FT232R USB UART, serial A5069RR4"));
    QCOMPARE(panel.label("COM3STATE"), QStringLiteral("present"));
    QCOMPARE(panel.choice(3)->currentText(), QString::fromStdString(plugged)); // as typed

    panel.bus->devices.clear();
    panel.bus->announce();
    QTRY_COMPARE(panel.choice(3)->count(), 0);
    QVERIFY(panel.label("COM3STATE").startsWith("absent"));
    // Refilling and emptying the list must not disturb the field: the typed path survives both the
    // arrival and the removal.
    QCOMPARE(panel.choice(3)->currentText(), QString::fromStdString(plugged));
}

QTEST_MAIN(PortDevicesTest)
#include "tst_port_devices.moc"
