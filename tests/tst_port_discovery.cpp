// Finding serial devices: the facts udev and the file system give, turned
// into what a user sees, through a table of made-up devices (no adapter is
// plugged into these machines), and once against this machine's own devices.
#include "discovery/port_discovery.h"
#include "support/file_access.h"
#include "support/pty.h"

#include <QtTest>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zephra;

namespace {

// The made-up snapshots carry this number both in the device and in the user's groups, so
// membership follows from the numbers given here. The one test that needs the real group asks the
// machine for it with getgrnam.
constexpr uint32_t DIALOUT = 20;
constexpr uint32_t USERS = 100;

// The group's name follows from gid: DIALOUT gives "dialout", any other number "root", so a third
// group would need its own name here. mayOpen is passed apart from the mode, which lets a row
// describe a user whom the mode bits alone would treat otherwise.
NodeInfo node(uint32_t gid, uint32_t mode, bool mayOpen)
{
    // Positional, so the order must match NodeInfo's fields: node(DIALOUT, 0660, false) gives {0,
    // 20, 0660, "root", "dialout", false}.
    return {0, gid, mode, "root", gid == DIALOUT ? "dialout" : "root", mayOpen};
}

// An adapter with an openable node and no links. Each row that needs a link, a missing node or a
// closed one changes its own copy.
DeviceRecord ftdi()
{
    DeviceRecord record;
    record.sysname = "ttyUSB0";
    record.node = "/dev/ttyUSB0";
    record.driver = "ftdi_sio";
    record.vendor = "FTDI";
    record.model = "FT232R USB UART";
    record.serial = "A5069RR4";
    record.nodeInfo = node(DIALOUT, 0660, true);
    return record;
}

// A built-in port: vendor, model and serial stay empty, and uartType decides whether hardware
// answers. The rows use 0 for no UART and 4 for a 16550A.
DeviceRecord legacyPort(const char *name, int uartType)
{
    DeviceRecord record;
    record.sysname = name;
    record.node = std::string("/dev/") + name;
    record.driver = "serial8250";
    record.uartType = uartType;
    record.nodeInfo = node(DIALOUT, 0660, true);
    return record;
}

// Carries the same serial number as ftdi(), so the two describe one adapter. It is a plain
// pointer, hence the std::string around it where text is joined with +.
const char *const BY_ID = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5069RR4-if00-port0";

} // namespace

// QtTest keeps table cells by metatype; addColumn and QFETCH need these types declared, outside
// any namespace.
Q_DECLARE_METATYPE(DeviceRecord)
Q_DECLARE_METATYPE(Credentials)
Q_DECLARE_METATYPE(DeviceState)

class PortDiscoveryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs a slot with the one named the same plus _data: the table is filled first, then
    // the test runs once for each row.
    void devicesAreInterpreted_data();
    void devicesAreInterpreted();
    void descriptionAndStateAreOneLineEach();
    void devicesAreListedByStableName();
    void thisMachinesDevicesAreConsistent();
    void typedPathIsInspected();
    void deviceOfAGroupThisUserIsNotInNeedsTheGroup();
    void hotplugMonitorHearsTheKernel();
};

void PortDiscoveryTest::devicesAreInterpreted_data()
{
    QTest::addColumn<DeviceRecord>("record");
    QTest::addColumn<bool>("scannedLink"); // the by-id link found in /dev, not told by udev
    QTest::addColumn<Credentials>("credentials");
    QTest::addColumn<QString>("stableName");
    QTest::addColumn<bool>("realUart");
    QTest::addColumn<DeviceState>("state");
    QTest::addColumn<QString>("advice"); // a part of it; empty: no advice at all

    // Two lists of groups: those this session carries, and those the user belongs to by now.
    // joinedLater has 20 in the second alone, and from that difference comes the advice to log in
    // again.
    const Credentials inDialout {{0, DIALOUT}, {0, DIALOUT}};
    const Credentials outside {{0, USERS}, {0, USERS}};
    const Credentials joinedLater {{0, USERS}, {0, USERS, DIALOUT}};

    // The by-path link stands first on purpose: the by-id link must win by its kind, not by its
    // place in the list.
    DeviceRecord linked = ftdi();
    linked.links = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", BY_ID};
    QTest::newRow("adapter, udev names its by-id link")
        << linked << false << inDialout << BY_ID << true << DeviceState::Present << "";
    QTest::newRow("adapter, by-id link found in /dev only")
        << ftdi() << true << inDialout << BY_ID << true << DeviceState::Present << "";
    QTest::newRow("adapter without a by-id link")
        << ftdi() << false << inDialout << "/dev/ttyUSB0" << true << DeviceState::Present << "";

    // Everything but the node's facts is still known, so the device is listed with its driver but
    // counts as Absent, and its name falls back to the node.
    DeviceRecord gone = ftdi();
    gone.nodeInfo.reset();
    QTest::newRow("node missing") << gone << false << inDialout << "/dev/ttyUSB0" << true
                                  << DeviceState::Absent << "Plug the adapter in";

    // State and realUart are independent: the node exists and opens, so it is Present although no
    // UART answers.
    QTest::newRow("ttyS with no UART behind it")
        << legacyPort("ttyS3", 0) << false << inDialout << "/dev/ttyS3" << false
        << DeviceState::Present << "";
    QTest::newRow("ttyS with a 16550A") << legacyPort("ttyS0", 4) << false << inDialout
                                        << "/dev/ttyS0" << true << DeviceState::Present << "";

    // Two rows share this device and differ in credentials alone, so the difference in advice can
    // come from nothing but the groups.
    DeviceRecord closed = ftdi();
    closed.nodeInfo = node(DIALOUT, 0660, false);
    QTest::newRow("group dialout, user not in it")
        << closed << false << outside << "/dev/ttyUSB0" << true << DeviceState::NoPermission
        << "Join the group dialout with sudo usermod -aG dialout $USER, then log out and log "
           "in again.";
    QTest::newRow("group dialout joined, this session older")
        << closed << false << joinedLater << "/dev/ttyUSB0" << true << DeviceState::NoPermission
        << "You joined the group dialout after this session began: log out and log in again.";

    // With mode 0600 the group has no rights, so the advice must not suggest joining one, although
    // the user is in group 0 here.
    DeviceRecord rootOnly = legacyPort("ttyS0", 4);
    rootOnly.nodeInfo = node(0, 0600, false);
    QTest::newRow("owner only") << rootOnly << false << outside << "/dev/ttyS0" << true
                                << DeviceState::NoPermission << "Only root may open /dev/ttyS0";

    // Same groups as the refused user above, but mayOpen is true: what the system allows outweighs
    // what mode and groups suggest, and no advice is given.
    DeviceRecord throughAcl = ftdi();
    throughAcl.nodeInfo = node(DIALOUT, 0660, true); // an access list lets this user in
    QTest::newRow("not in the group, opened through an access list")
        << throughAcl << false << outside << "/dev/ttyUSB0" << true << DeviceState::Present << "";
}

void PortDiscoveryTest::devicesAreInterpreted()
{
    QFETCH(DeviceRecord, record);
    QFETCH(bool, scannedLink);
    QFETCH(Credentials, credentials);
    QFETCH(QString, stableName);
    QFETCH(bool, realUart);
    QFETCH(DeviceState, state);
    QFETCH(QString, advice);

    SystemSnapshot snapshot;
    snapshot.devices = {record};
    snapshot.credentials = credentials;
    // A link to some other node is present in each row. Taking any by-id link without comparing
    // its target would give this name to the device under test.
    snapshot.byIdLinks["/dev/serial/by-id/usb-Other_Adapter-if00"] = "/dev/ttyACM0";
    if (scannedLink)
        snapshot.byIdLinks[BY_ID] = record.node;

    const auto devices = interpretSnapshot(snapshot);
    // Must come before front(), which is undefined on an empty vector.
    QCOMPARE(devices.size(), size_t(1));
    const SerialDevice &device = devices.front();
    QCOMPARE(QString::fromStdString(device.stableName), stableName);
    QCOMPARE(device.node, record.node);
    QCOMPARE(device.driver, record.driver);
    QCOMPARE(device.realUart, realUart);
    QCOMPARE(stateOf(device), state);
    const QString given = QString::fromStdString(accessAdvice(device));
    // Every text starts with an empty one, so startsWith alone would let unwanted advice pass;
    // rows without advice are compared exactly.
    if (advice.isEmpty())
        QCOMPARE(given, QString());
    else
        QVERIFY2(given.startsWith(advice), qPrintable(given));
    // The expected flag is read off the advice column: just the row "this session older" begins
    // with "You joined".
    QCOMPARE(device.access.newLoginNeeded(), advice.startsWith("You joined"));
}

void PortDiscoveryTest::descriptionAndStateAreOneLineEach()
{
    SystemSnapshot snapshot;
    snapshot.devices = {ftdi(), legacyPort("ttyS3", 0)};
    snapshot.devices[0].links = {BY_ID};
    snapshot.devices[0].nodeInfo = node(DIALOUT, 0660, false);
    // Group 0 alone, in both lists: the adapter's group 20 is missing, so its closed node gives
    // the advice to join.
    snapshot.credentials = {{0}, {0}};
    const auto devices = interpretSnapshot(snapshot);

    // Index 0 is the adapter because "/dev/serial/..." sorts before "/dev/ttyS3". The parts that
    // legacyPort leaves empty must vanish from the second line without leaving stray commas.
    QCOMPARE(describe(devices[0]),
             std::string(BY_ID)
                 + " - FTDI FT232R USB UART, serial A5069RR4"
                   " (/dev/ttyUSB0, ftdi_sio): no permission");
    QCOMPARE(describe(devices[1]), std::string("/dev/ttyS3 (serial8250, no UART behind it)"));
    QCOMPARE(stateLine(devices[0]), "no permission: " + accessAdvice(devices[0]));
    QCOMPARE(stateLine(devices[1]), std::string("present, but no UART behind it"));
}

void PortDiscoveryTest::devicesAreListedByStableName()
{
    SystemSnapshot snapshot;
    // Given out of order, with the adapter in the middle, so that an unsorted result cannot pass.
    snapshot.devices = {legacyPort("ttyS1", 0), ftdi(), legacyPort("ttyS0", 4)};
    snapshot.devices[1].links = {BY_ID};
    QStringList names;
    for (const SerialDevice &device : interpretSnapshot(snapshot))
        names << QString::fromStdString(device.stableName);
    QCOMPARE(names, QStringList({BY_ID, "/dev/ttyS0", "/dev/ttyS1"}));
}

void PortDiscoveryTest::thisMachinesDevicesAreConsistent()
{
    // Whatever this machine has, checked against sysfs and /dev directly.
    namespace fs = std::filesystem;
    const auto devices = discoverSerialDevices();
    QSet<QString> expected; // every tty with a device behind it
    // With an error code, a missing /sys/class/tty yields an empty loop instead of an exception;
    // expected then stays empty and discovery must find nothing either.
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/sys/class/tty", error))
        if (fs::exists(entry.path() / "device"))
            expected << QString::fromStdString("/dev/" + entry.path().filename().string());
    QSet<QString> found;
    for (const SerialDevice &device : devices) {
        const QString node = QString::fromStdString(device.node);
        found << node;
        const std::string sysname = fs::path(device.node).filename().string();
        QVERIFY2(!device.driver.empty(), qPrintable(node));
        QCOMPARE(device.present, fs::exists(device.node));
        if (device.present) {
            // AT_EACCESS asks for the effective user and group, which are what open() goes by;
            // plain access() would ask for the real ones.
            const bool mayOpen
                = ::faccessat(AT_FDCWD, device.node.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
            QCOMPARE(device.access.mayOpen, mayOpen);
        }
        // A stable name other than the node has to be a by-id link that resolves to that very
        // node. canonical throws on a dangling link, which fails the test as well.
        if (device.stableName != device.node) {
            QVERIFY(device.stableName.rfind("/dev/serial/by-id/", 0) == 0);
            QCOMPARE(fs::canonical(device.stableName).string(), device.node);
        }
        // The kernel offers this number for some drivers only. Where it is 0 there is no UART;
        // where the file is missing or unreadable the device must count as real.
        std::ifstream typeFile("/sys/class/tty/" + sysname + "/type");
        int type = -1;
        if (typeFile >> type)
            QCOMPARE(device.realUart, type != 0);
        else
            QVERIFY(device.realUart);
        QVERIFY(describe(device).find('\n') == std::string::npos);
        qInfo("%s", describe(device).c_str());
    }
    // Comparing whole sets catches a device missed as well as one listed without hardware behind
    // it.
    QCOMPARE(found, expected);
    qInfo("%zu serial devices here", devices.size());
}

void PortDiscoveryTest::typedPathIsInspected()
{
    test::Pty pty;
    // A pseudo-terminal is not among the discovered devices, so this shows that a path typed by
    // hand is judged by its own node.
    const SerialDevice terminal = inspectDevice(pty.devicePath());
    QCOMPARE(stateOf(terminal), DeviceState::Present);
    QCOMPARE(accessAdvice(terminal), std::string());

    const SerialDevice missing = inspectDevice("/dev/serial/by-id/usb-Nothing_Here-if00");
    QCOMPARE(stateOf(missing), DeviceState::Absent);
    QCOMPARE(missing.stableName, std::string("/dev/serial/by-id/usb-Nothing_Here-if00"));

    // A path that leads to a discovered device takes what discovery knows.
    SerialDevice adapter;
    // The entry shares the typed path's node but has another stable name: the vendor must be taken
    // over, the name must not.
    adapter.node = pty.devicePath();
    adapter.stableName = BY_ID;
    adapter.vendor = "FTDI";
    const SerialDevice viaNode = inspectDevice(pty.devicePath(), {adapter});
    QCOMPARE(viaNode.vendor, std::string("FTDI"));
    QCOMPARE(viaNode.stableName, pty.devicePath()); // as the user named it
}

void PortDiscoveryTest::deviceOfAGroupThisUserIsNotInNeedsTheGroup()
{
    // A terminal of the group dialout that only its owner and group may
    // use, and this process (root) without its power to open anything.
    test::Pty pty;
    const group *dialout = ::getgrnam("dialout");
    if (!dialout)
        QSKIP("no group dialout on this machine");
    // The owner becomes 65534, not this process, so the owner's bits cannot let it in and the
    // group's bits decide. getgrnam returns shared storage, last read before inspectDevice runs.
    QCOMPARE(::chown(pty.devicePath().c_str(), 65534, dialout->gr_gid), 0);
    QCOMPARE(::chmod(pty.devicePath().c_str(), 0660), 0);
    test::WithoutFileAccessOverride asUser;
    QVERIFY(asUser.active());
    if (::getegid() == dialout->gr_gid)
        QSKIP("this process runs with the group dialout");

    const SerialDevice device = inspectDevice(pty.devicePath());
    QCOMPARE(stateOf(device), DeviceState::NoPermission);
    QCOMPARE(device.access.group, std::string("dialout"));
    QVERIFY(device.access.groupMayOpen);
    QVERIFY(!device.access.inGroup);
    const std::string advice = accessAdvice(device);
    QVERIFY2(advice.find("sudo usermod -aG dialout $USER") != std::string::npos, advice.c_str());
    QVERIFY2(advice.find("log in again") != std::string::npos, advice.c_str());
}

void PortDiscoveryTest::hotplugMonitorHearsTheKernel()
{
    // Listening must begin before the event is triggered below, since the kernel does not repeat
    // events for late listeners.
    SerialHotplugMonitor monitor;
    if (monitor.fd() < 0)
        QSKIP("no device events on this machine");
    // Nothing pending: taking the events returns at once.
    QVERIFY(!monitor.takeEvents());

    // The kernel announces a device again when asked through sysfs; the
    // device itself is neither opened nor written.
    const auto devices = discoverSerialDevices();
    if (devices.empty())
        QSKIP("no serial device on this machine");
    const std::string sysname = std::filesystem::path(devices.front().node).filename().string();
    std::ofstream trigger("/sys/class/tty/" + sysname + "/uevent");
    // The flush pushes the text to the kernel inside the condition; without it a refused write
    // would show up too late to skip.
    if (!(trigger << "change\n" << std::flush))
        QSKIP("sysfs is read-only here");
    pollfd ready {monitor.fd(), POLLIN, 0};
    // One descriptor ready within two seconds; 0 would mean that no event came.
    QCOMPARE(::poll(&ready, 1, 2000), 1);
    QVERIFY(monitor.takeEvents());
}

QTEST_GUILESS_MAIN(PortDiscoveryTest)
#include "tst_port_discovery.moc"
