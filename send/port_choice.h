#pragma once

#include "link/mscomm.h"
#include "settings/port_map.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

namespace zephra::send {

// ports.conf from the configuration folder; the lines it ignored are told
// on `warnings`. A port it leaves without a device says why when used.
PortMap portMapIn(const std::string &folder, std::ostream &warnings);

// "COM1:", "com2", "3" -> 1..4; nullopt for anything else.
std::optional<int16_t> parsePortName(const std::string &text);

// The device a call goes to, and how the user named it.
struct Target
{
    int16_t port; // 1..4; 0 for a device given by path
    std::string device; // empty when the port map gives the port none
    std::string label; // "COM2:" or the path
    std::string whyNoDevice = {}; // when the device is empty
};

// The serial layer's resolver for the target: its device, or a CommError
// that says why it has none.
PortResolver resolverOf(const Target &target);

// --device wins, then --port through the port map, then the port the panel
// stored in ZEPHRA.SET, which is only read. A message when there is none.
std::variant<Target, std::string> chooseTarget(const std::optional<std::string> &portOption,
                                               const std::optional<std::string> &deviceOption,
                                               const std::string &folder, std::ostream &warnings);

// Opens, locks, configures and closes the target's device without sending a
// byte, and says on `out` or `err` whether it works and why not. Returns
// whether it works.
bool checkTarget(const Target &target, std::ostream &out, std::ostream &err);

} // namespace zephra::send
