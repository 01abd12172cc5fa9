/*
 * Turns a snapshot of the system's serial devices into a sorted list, and each device into text
 * for the user. interpretSnapshot() works from the snapshot alone, while inspectDevice() looks up
 * one path in such a list and asks the live system when it is not there. Both fill in access
 * through accessOf(), and stateOf() reduces the result to the state that describe() and
 * stateLine() put into words.
 */
#include "discovery/port_discovery.h"

#include <algorithm>

namespace zephra {
namespace {

constexpr const char *BY_ID_FOLDER = "/dev/serial/by-id/";
// The group's read and write bits of a node's mode.
constexpr uint32_t GROUP_READ_WRITE = 0060;

bool contains(const std::vector<uint32_t> &ids, uint32_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string stableNameOf(const DeviceRecord &record,
                         const std::map<std::string, std::string> &byIdLinks)
{
    // Candidates come from the record's own links and from the by-id links that point at its node.
    // The alphabetically smallest wins, so the order in which links were found does not change the
    // name, and a link found twice does no harm. A device with no such link goes by its node.
    std::vector<std::string> names;
    for (const std::string &link : record.links)
        if (link.rfind(BY_ID_FOLDER, 0) == 0)
            names.push_back(link);
    for (const auto &[link, target] : byIdLinks)
        if (target == record.node)
            names.push_back(link);
    if (names.empty())
        return record.node;
    return *std::min_element(names.begin(), names.end());
}

// Appends a part to a list separated by commas.
void appendPart(std::string &list, const std::string &part)
{
    if (!part.empty())
        list += (list.empty() ? "" : ", ") + part;
}

} // namespace

DeviceState stateOf(const SerialDevice &device)
{
    // Presence comes first: the access of an absent device was never filled in.
    if (!device.present)
        return DeviceState::Absent;
    return device.access.mayOpen ? DeviceState::Present : DeviceState::NoPermission;
}

std::string stateName(DeviceState state)
{
    switch (state) {
    case DeviceState::Present:
        return "present";
    case DeviceState::Absent:
        return "absent";
    case DeviceState::NoPermission:
        return "no permission";
    }
    return {};
}

Access accessOf(const NodeInfo &node, const Credentials &credentials)
{
    Access access;
    access.mayOpen = node.mayOpen;
    // An id without a name is shown as its number, so a gid of 20 becomes "20".
    access.owner = node.ownerName.empty() ? std::to_string(node.uid) : node.ownerName;
    access.group = node.groupName.empty() ? std::to_string(node.gid) : node.groupName;
    // Both bits are needed: mode 0660 leaves 0060 and passes, 0640 leaves 0040 and does not.
    access.groupMayOpen = (node.mode & GROUP_READ_WRITE) == GROUP_READ_WRITE;
    // The groups of the running process and those of the user are kept apart, since a group joined
    // after login is missing from the process until the next login.
    access.inGroup = contains(credentials.processGroups, node.gid);
    access.joinedGroup = contains(credentials.userGroups, node.gid);
    return access;
}

std::vector<SerialDevice> interpretSnapshot(const SystemSnapshot &snapshot)
{
    std::vector<SerialDevice> devices;
    for (const DeviceRecord &record : snapshot.devices) {
        SerialDevice device;
        device.node = record.node;
        device.stableName = stableNameOf(record, snapshot.byIdLinks);
        device.driver = record.driver;
        device.vendor = record.vendor;
        device.model = record.model;
        device.serial = record.serial;
        device.present = record.nodeInfo.has_value();
        // An unknown UART type counts as real; only a reported type of 0 clears the flag.
        device.realUart = record.uartType.value_or(1) != 0;
        if (record.nodeInfo)
            device.access = accessOf(*record.nodeInfo, snapshot.credentials);
        devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(),
              [](const auto &a, const auto &b) { return a.stableName < b.stableName; });
    return devices;
}

SerialDevice inspectDevice(const std::string &path, const std::vector<SerialDevice> &discovered)
{
    // Resolved so that a path which is a symbolic link also finds the device listed under its
    // node.
    const std::string real = resolvedDevicePath(path);
    for (const SerialDevice &device : discovered) {
        if (device.stableName == path || device.node == path || device.node == real) {
            SerialDevice found = device;
            found.stableName = path; // as the user named it
            return found;
        }
    }
    // A path outside the list gets no driver, vendor, model or serial, only what the node itself
    // tells. If there is no node, the device is returned as absent.
    SerialDevice device;
    device.node = real;
    device.stableName = path;
    const auto node = nodeInfoOf(path);
    device.present = node.has_value();
    if (node)
        device.access = accessOf(*node, currentCredentials());
    return device;
}

SerialDevice inspectDevice(const std::string &path)
{
    return inspectDevice(path, {});
}

std::string describe(const SerialDevice &device)
{
    std::string known;
    // The separator goes in only when something stands before it: model M with serial 12 and no
    // vendor gives "M, serial 12".
    const auto add = [&known](const std::string &part, const char *separator) {
        if (!part.empty())
            known += (known.empty() ? "" : separator) + part;
    };
    add(device.vendor, "");
    add(device.model, " ");
    // Tested here because the prefix would make an empty serial look like a part worth adding.
    if (!device.serial.empty())
        add("serial " + device.serial, ", ");

    std::string where;
    // The node is left out when the line already begins with it.
    if (device.node != device.stableName)
        appendPart(where, device.node);
    appendPart(where, device.driver);
    if (!device.realUart)
        appendPart(where, "no UART behind it");

    std::string line = device.stableName;
    if (!known.empty())
        line += " - " + known;
    if (!where.empty())
        line += " (" + where + ")";
    const DeviceState state = stateOf(device);
    // Being present is the normal case and goes unsaid. An absent device with node N, driver D and
    // no by-id link reads "N (D): absent".
    if (state != DeviceState::Present)
        line += ": " + stateName(state);
    return line;
}

std::string accessAdvice(const SerialDevice &device)
{
    if (!device.present)
        return "Plug the adapter in, or choose a device that is present.";
    const Access &access = device.access;
    if (access.mayOpen)
        return {};
    // Asked before the advice to join, so that a user who has already joined is not told to do so
    // again.
    if (access.newLoginNeeded())
        return "You joined the group " + access.group
            + " after this session began: log out and log in again.";
    if (access.groupMayOpen && !access.inGroup)
        return "Join the group " + access.group + " with sudo usermod -aG " + access.group
            + " $USER, then log out and log in again.";
    // Left for the cases where joining the group would not help, such as a mode that denies the
    // group reading or writing.
    return "Only " + access.owner + " may open " + device.node
        + ": ask the administrator to give it to a group you can join, such as dialout.";
}

std::string stateLine(const SerialDevice &device)
{
    std::string line = stateName(stateOf(device));
    // A device in this state may be opened, so accessAdvice() returns nothing and this note ends
    // the line.
    if (stateOf(device) == DeviceState::Present && !device.realUart)
        line += ", but no UART behind it";
    const std::string advice = accessAdvice(device);
    return advice.empty() ? line : line + ": " + advice;
}

} // namespace zephra
