#include "send/port_listing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace zephra::send {
namespace {

namespace fs = std::filesystem;

std::string nodeOf(const std::string &path)
{
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return error ? path : real.string();
}

// ttyS0 to ttyS31 exist whether or not a UART is behind them; the kernel
// gives the port type 0 where none is.
bool isUart(const std::string &name)
{
    if (!name.starts_with("ttyS"))
        return true;
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    return type >> value && value != 0;
}

std::string portsMappedTo(const std::string &node, const PortMap &map)
{
    std::string ports;
    for (int16_t port = 1; port <= 4; ++port) {
        if (nodeOf(map.device(port).value_or("")) == node)
            ports += (ports.empty() ? "" : " ") + ("COM" + std::to_string(port) + ":");
    }
    return ports.empty() ? "(no COM port)" : ports;
}

} // namespace

std::vector<FoundDevice> findSerialDevices()
{
    std::vector<FoundDevice> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/dev/serial/by-id", error))
        found.push_back({entry.path().string(), nodeOf(entry.path().string())});
    std::vector<FoundDevice> nodes;
    for (const auto &entry : fs::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        const bool serial
            = name.starts_with("ttyS") || name.starts_with("ttyUSB") || name.starts_with("ttyACM");
        const std::string node = entry.path().string();
        const bool named = std::any_of(found.begin(), found.end(),
                                       [&node](const FoundDevice &d) { return d.node == node; });
        if (serial && !named && isUart(name))
            nodes.push_back({node, node});
    }
    found.insert(found.end(), nodes.begin(), nodes.end());
    std::sort(found.begin(), found.end(),
              [](const FoundDevice &a, const FoundDevice &b) { return a.path < b.path; });
    return found;
}

void listPorts(const std::vector<FoundDevice> &found, const PortMap &map, std::ostream &out)
{
    if (found.empty())
        out << "No serial device found.\n";
    for (const FoundDevice &device : found) {
        out << device.path;
        if (device.node != device.path)
            out << " -> " << device.node;
        out << "  " << portsMappedTo(device.node, map) << "\n";
    }
    for (int16_t port = 1; port <= 4; ++port) {
        const std::string node = nodeOf(map.device(port).value_or(""));
        const bool present = std::any_of(found.begin(), found.end(),
                                         [&node](const FoundDevice &d) { return d.node == node; });
        if (present)
            continue;
        const std::string device = map.device(port).value_or("");
        std::error_code error;
        out << "COM" << port << ": " << device
            << (fs::exists(device, error) ? "  (not a serial device found above)\n"
                                          : "  (no such device)\n");
    }
}

} // namespace zephra::send
