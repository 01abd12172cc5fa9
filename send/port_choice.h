#pragma once

#include "settings/port_map.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

namespace zephra::send {

// ports.conf from the configuration folder; what it could not use is told
// on `warnings`, as the panel tells it.
PortMap portMapIn(const std::string &folder, std::ostream &warnings);

// "COM1:", "com2", "3" -> 1..4; nullopt for anything else.
std::optional<int16_t> parsePortName(const std::string &text);

// The device a call goes to, and how the user named it.
struct Target
{
    int16_t port; // 1..4; 1 for a device given by path
    std::string device;
    std::string label; // "COM2:" or the path
};

// --device wins, then --port through the port map, then the port the panel
// stored in ZEPHRA.SET, which is only read. A message when there is none.
std::variant<Target, std::string> chooseTarget(const std::optional<std::string> &portOption,
                                               const std::optional<std::string> &deviceOption,
                                               const std::string &folder, std::ostream &warnings);

// What the user can do when the device refuses them for lack of permission;
// nullopt when permission is not what stands in the way.
std::optional<std::string> permissionHint(const std::string &device);

// Opens, locks, configures and closes the target's device without sending a
// byte, and says on `out` or `err` whether it works and why not. Returns
// whether it works.
bool checkTarget(const Target &target, std::ostream &out, std::ostream &err);

} // namespace zephra::send
