#include "send/port_listing.h"

#include "link/net_address.h"
#include "link/port_discovery.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

namespace zephra::send {
namespace fs = std::filesystem;

std::string nodeOf(const std::string &path)
{
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return error ? path : real.string();
}

namespace {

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
    for (const SerialDevice &device : discoverSerialDevices())
        found.push_back(
            {device.stableName, nodeOf(device.node), describe(device) + "; " + stateLine(device)});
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
        if (!device.about.empty())
            out << "    " << device.about << "\n";
    }
    for (int16_t port = 1; port <= 4; ++port) {
        const std::string node = nodeOf(map.device(port).value_or(""));
        const bool present = std::any_of(found.begin(), found.end(),
                                         [&node](const FoundDevice &d) { return d.node == node; });
        if (present)
            continue;
        const std::string device = map.device(port).value_or("");
        if (const auto address = parseNetAddress(device)) {
            out << "COM" << port << ": " << device << "  (" << describe(*address) << ")\n";
            continue;
        }
        std::error_code error;
        out << "COM" << port << ": " << device
            << (fs::exists(device, error) ? "  (not a serial device found above)\n"
                                          : "  (no such device)\n");
    }
}

} // namespace zephra::send
