#include "send/port_listing.h"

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
    for (const SerialDevice &device : discoverSerialDevices()) {
        // describe() ends with the state when it is not "present"; the fix follows.
        const std::string advice = accessAdvice(device);
        found.push_back({device.stableName, nodeOf(device.node),
                         describe(device) + (advice.empty() ? "" : "; " + advice)});
    }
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
        if (!map.device(port)) {
            out << "COM" << port << ": no device: " << map.whyNoDevice(port) << "\n";
            continue;
        }
        const std::string node = nodeOf(*map.device(port));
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
