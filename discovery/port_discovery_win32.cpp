#include "discovery/port_discovery.h"

#include "platform/wide_text.h"

#include <algorithm>

#include <windows.h>

#include <dbt.h>

namespace zephra {
namespace {

constexpr const char *DEVICE_NAMESPACE = "\\\\.\\";

// A port's own name: COM12 for \\.\COM12.
std::string portNameOf(const std::string &path)
{
    return path.starts_with(DEVICE_NAMESPACE) ? path.substr(4) : path;
}

// The ports the system has a driver for, present or not plugged in at the
// moment: each is a value of this key, its name the driver's device
// (\Device\Serial0) and its data the port's name (COM1).
std::vector<std::pair<std::string, std::string>> registeredPorts()
{
    std::vector<std::pair<std::string, std::string>> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        wchar_t device[256];
        wchar_t port[256];
        DWORD deviceLength = ARRAYSIZE(device);
        DWORD portSize = sizeof port - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                                             reinterpret_cast<BYTE *>(port), &portSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        port[portSize / sizeof(wchar_t)] = L'\0';
        ports.emplace_back(utf8FromWide(port), utf8FromWide(std::wstring(device, deviceLength)));
    }
    RegCloseKey(key);
    return ports;
}

} // namespace

std::vector<SerialDevice> discoverSerialDevices()
{
    std::vector<SerialDevice> devices;
    for (const auto &[port, driver] : registeredPorts()) {
        SerialDevice device;
        device.node = port;
        device.stableName = port;
        device.driver = driver;
        device.present = nodeInfoOf(port).has_value();
        devices.push_back(std::move(device));
    }
    // COM2 before COM10.
    std::sort(devices.begin(), devices.end(), [](const auto &a, const auto &b) {
        return std::pair(a.stableName.size(), a.stableName)
            < std::pair(b.stableName.size(), b.stableName);
    });
    return devices;
}

// Windows tells of ports coming and going through window messages, which a
// program without a window does not get: no events through fd().
struct SerialHotplugMonitor::Impl
{
};

SerialHotplugMonitor::SerialHotplugMonitor() = default;
SerialHotplugMonitor::~SerialHotplugMonitor() = default;

int SerialHotplugMonitor::fd() const
{
    return -1;
}

bool SerialHotplugMonitor::takeEvents()
{
    return false;
}

bool SerialHotplugMonitor::takeWindowMessage(const void *message)
{
    // Every top-level window gets these without asking: a port's arrival
    // and removal (a USB adapter plugged in or out), and DBT_DEVNODES_CHANGED
    // after any change to the devices, which also covers a port whose
    // driver tells no more than that.
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_DEVICECHANGE)
        return false;
    if (msg->wParam == DBT_DEVNODES_CHANGED)
        return true;
    if (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE)
        return false;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(msg->lParam);
    return header && header->dbch_devicetype == DBT_DEVTYP_PORT;
}

Credentials currentCredentials()
{
    return {};
}

std::optional<NodeInfo> nodeInfoOf(const std::string &path)
{
    wchar_t target[1024];
    if (!QueryDosDeviceW(wideFromUtf8(portNameOf(path)).c_str(), target, ARRAYSIZE(target)))
        return std::nullopt;
    // Whether another program holds the port shows only when it is opened.
    NodeInfo node;
    node.mayOpen = true;
    return node;
}

std::map<std::string, std::string> byIdLinks(const std::string &)
{
    return {};
}

std::string resolvedDevicePath(const std::string &path)
{
    return path;
}

} // namespace zephra
