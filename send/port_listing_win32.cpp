#include "send/port_listing.h"

#include "link/port_discovery.h"

namespace zephra::send {

std::vector<FoundDevice> findSerialDevices()
{
    // Every COM port the system has a driver for, by its own name.
    std::vector<FoundDevice> found;
    for (const SerialDevice &device : discoverSerialDevices())
        found.push_back({device.stableName, nodeOf(device.node)});
    return found;
}

} // namespace zephra::send
