#pragma once

// The serial devices on this machine, what they are, and whether this user
// may open them. Plain C++: windows and command-line tools build on it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zephra {

// Whether this user may open a device node, and if not, why.
struct Access
{
    bool mayOpen = true;
    std::string owner; // the node's owner and group, by name where they have one
    std::string group;
    bool groupMayOpen = false; // the group has read and write permission
    bool inGroup = false; // this process runs with the group
    bool joinedGroup = false; // the group database lists the user in the group

    // Joined, but this session still runs with the groups of its login.
    bool newLoginNeeded() const { return !mayOpen && groupMayOpen && joinedGroup && !inGroup; }
};

struct SerialDevice
{
    std::string node; // /dev/ttyUSB0
    std::string stableName; // /dev/serial/by-id/... where there is one, else node
    std::string driver; // kernel driver, e.g. ftdi_sio, serial
    std::string vendor, model, serial; // where the system knows them
    bool present = true;
    bool realUart = true; // false for the ttyS nodes with no UART behind them
    Access access;
};

enum class DeviceState { Present, Absent, NoPermission };
DeviceState stateOf(const SerialDevice &device);
// "present", "absent" or "no permission".
std::string stateName(DeviceState state);

// The serial devices the system knows, in the order of their stable names.
std::vector<SerialDevice> discoverSerialDevices();

// What stands behind a path a user chose or typed: one of the discovered
// devices when it leads to one, else whatever the file system says of it.
SerialDevice inspectDevice(const std::string &path, const std::vector<SerialDevice> &discovered);
SerialDevice inspectDevice(const std::string &path);

// One line for lists and tooltips: the stable name and what is known of it.
std::string describe(const SerialDevice &device);

// The fix in one plain sentence; empty when the device is present and may be
// opened.
std::string accessAdvice(const SerialDevice &device);

// The state, and the fix where there is one: "present", "absent: Plug ...".
std::string stateLine(const SerialDevice &device);

// Follows serial devices coming and going. The owner watches fd() for input
// (a socket notifier, poll) and then calls takeEvents(). On Windows the news
// comes as window messages (WM_DEVICECHANGE) to the program's top-level
// windows: a window hands each message it gets to takeWindowMessage().
class SerialHotplugMonitor
{
public:
    SerialHotplugMonitor();
    ~SerialHotplugMonitor();
    SerialHotplugMonitor(const SerialHotplugMonitor &) = delete;
    SerialHotplugMonitor &operator=(const SerialHotplugMonitor &) = delete;

    // -1 when the system offers no device events.
    int fd() const;
    // Reads what is pending; true when a serial device came, went or changed.
    bool takeEvents();
    // A window message (a Windows MSG); true when it tells that serial
    // devices came, went or changed. Always false elsewhere.
    bool takeWindowMessage(const void *message);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- What discovery reads from the system, for tests to fill ----

// A device node as stat() and access() see it.
struct NodeInfo
{
    uint32_t uid = 0, gid = 0, mode = 0; // mode: the permission bits
    std::string ownerName, groupName;
    bool mayOpen = false; // read and write access for this process
};

// One device of the tty class that has hardware (or a driver) behind it.
struct DeviceRecord
{
    std::string sysname; // ttyUSB0
    std::string node; // /dev/ttyUSB0
    std::string driver;
    std::optional<int> uartType; // the serial core's "type"; 0 names no UART
    std::string vendor, model, serial;
    std::vector<std::string> links; // what udev made for it, e.g. /dev/serial/by-id/...
    std::optional<NodeInfo> nodeInfo; // nullopt when the node does not exist
};

// The groups that decide access, of the process and of its user.
struct Credentials
{
    std::vector<uint32_t> processGroups; // effective group and supplementary groups
    std::vector<uint32_t> userGroups; // from the group database, as a new login gets them
};

struct SystemSnapshot
{
    std::vector<DeviceRecord> devices;
    std::map<std::string, std::string> byIdLinks; // /dev/serial/by-id/<name> -> device node
    Credentials credentials;
};

// The devices of a snapshot, interpreted.
std::vector<SerialDevice> interpretSnapshot(const SystemSnapshot &snapshot);
// Access to a node for these credentials.
Access accessOf(const NodeInfo &node, const Credentials &credentials);

// The parts of a snapshot read without udev: the process's groups, one
// node's information, and the links in /dev/serial/by-id. On Windows a port
// name has no owner nor group: the credentials are empty, a node is present
// when the system knows the port's name, and there are no links.
Credentials currentCredentials();
std::optional<NodeInfo> nodeInfoOf(const std::string &path);
std::map<std::string, std::string> byIdLinks(const std::string &folder = "/dev/serial/by-id");
// The device node a path leads to, links followed; the path itself when it
// leads nowhere. A Windows port name (COM7, \\.\COM12) stays as it is.
std::string resolvedDevicePath(const std::string &path);

} // namespace zephra
