/*
 * Searches for serial devices, first the links in /dev/serial/by-id, then the nodes in /dev that
 * no link leads to. Links are resolved through nodeOf, so a device listed by its link is not
 * listed again by its node.
 */
#include "send/port_listing.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zephra::send {
namespace {

namespace fs = std::filesystem;

// ttyS0 to ttyS31 exist whether or not a UART is behind them; the kernel
// gives the port type 0 where none is.
bool isUart(const std::string &name)
{
    if (!name.starts_with("ttyS"))
        return true;
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    // A type file that is missing or holds no number counts as no UART.
    return type >> value && value != 0;
}

} // namespace

std::vector<FoundDevice> findSerialDevices()
{
    std::vector<FoundDevice> found;
    std::error_code error;
    // Without this folder the error code leaves the loop empty instead of throwing.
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
    // Directory order is unspecified; sorted by path, the /dev/serial/by-id links come before
    // nodes such as /dev/ttyUSB0.
    std::sort(found.begin(), found.end(),
              [](const FoundDevice &a, const FoundDevice &b) { return a.path < b.path; });
    return found;
}

} // namespace zephra::send
