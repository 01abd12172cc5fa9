#pragma once

#include "settings/port_map.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace zephra::send {

// A serial device found on this machine.
struct FoundDevice
{
    std::string path; // as the user would name it (a /dev/serial/by-id/ link if any)
    std::string node; // the device node it is
    std::string about; // what is known of it, and whether this user may open it
};

// The serial devices the port discovery finds (on Linux through udev, on
// Windows the COM ports the system lists).
std::vector<FoundDevice> findSerialDevices();

// The device node a path leads to (itself when it is no link).
std::string nodeOf(const std::string &path);

// Prints each found device with the COM port mapped to it, then the COM
// ports whose device was not found.
void listPorts(const std::vector<FoundDevice> &found, const PortMap &map, std::ostream &out);

// The same as JSON, for scripts: {"devices": [{"path", "node", "ports",
// "about"}...], "ports": [{"port", "device", "state"}...]} with every COM
// port in "ports", its state "found", "not found" or "no such device".
void listPortsJson(const std::vector<FoundDevice> &found, const PortMap &map, std::ostream &out);

} // namespace zephra::send
