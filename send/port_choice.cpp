/*
 * Settles which device a call talks to and can try that device out without sending a byte.
 * chooseTarget takes the options or the stored port number, looks the number up in the port map
 * and returns a Target or a message for the user. resolverOf then turns the Target into the
 * callback that gives the serial layer its device path. A mapped port without a device still
 * yields a Target: the reason travels along in whyNoDevice and comes out as a CommError once the
 * resolver is asked.
 */
#include "send/port_choice.h"

#include "line/line_settings.h"
#include "link/mscomm.h"
#include "network/net_address.h"
#include "panel/send_command.h"
#include "settings/config_paths.h"
#include "settings/settings_file.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace zephra::send {
namespace {

constexpr const char *CHOOSE_A_PORT = "use --port COM1: to COM4:, --device PATH, or choose a port "
                                      "in the panel (OPTIONS, SET COM PORT)";

} // namespace

PortMap portMapIn(const std::string &folder, std::ostream &warnings)
{
    PortMap map;
    const std::string path = folder + "/" + PORT_MAP_FILE_NAME;
    map.load(path); // a file that cannot be read leaves every port without a device
    for (const PortMap::BadLine &line : map.ignoredLines())
        warnings << "zephra-send: " << path << ", line " << line.number << ": " << line.why << "\n";
    return map;
}

std::optional<int16_t> parsePortName(const std::string &text)
{
    // "com3:" becomes "COM3:", "3:" and then "3", which gives 3; "COM12" leaves two characters and
    // gives nullopt.
    std::string name = text;
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    if (name.starts_with("COM"))
        name = name.substr(3);
    if (name.ends_with(':') && text.size() > 1)
        name.pop_back();
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '4')
        return static_cast<int16_t>(name[0] - '0');
    return std::nullopt;
}

std::variant<Target, std::string> chooseTarget(const std::optional<std::string> &portOption,
                                               const std::optional<std::string> &deviceOption,
                                               const std::string &folder, std::ostream &warnings)
{
    if (deviceOption) { // none of COM1: to COM4:, so the path names it
        // Text that has the look of a network address but does not parse is refused here, before
        // an attempt to open it.
        if (looksLikeAnyAddress(*deviceOption) && !parseNetAddress(*deviceOption))
            return "--device " + netAddressProblem(*deviceOption);
        // With the label equal to the device, checkTarget prints the path once.
        return Target {0, *deviceOption, *deviceOption};
    }
    int16_t port = 0;
    if (portOption) {
        const auto named = parsePortName(*portOption);
        if (!named)
            return "--port " + *portOption
                + " names no port; the ports are COM1: to COM4: (or 1 to 4)";
        port = *named;
    } else {
        const std::string path = folder + "/" + SETTINGS_FILE_NAME;
        const auto stored = peekSettingsFile(path);
        if (!stored)
            return "no port chosen yet (" + path + " cannot be read); " + CHOOSE_A_PORT;
        // The number comes from a file, so its range is checked before the port map is asked.
        if (stored->port < 1 || stored->port > 4)
            return "the panel's stored port (" + std::to_string(stored->port) + " in " + path
                + ") is none of COM1: to COM4:; " + CHOOSE_A_PORT;
        port = stored->port;
    }
    // Read after the port number is settled, so a call that uses --device or fails above prints no
    // warnings about ports.conf.
    const PortMap map = portMapIn(folder, warnings);
    return Target {port, map.device(port).value_or(""), "COM" + std::to_string(port) + ":",
                   map.whyNoDevice(port)};
}

PortResolver resolverOf(const Target &target)
{
    // The Target is captured by copy, so the resolver stays valid after the caller's Target is
    // gone. The port number it is asked for does not matter: a call has one device.
    return [target](int16_t) -> std::optional<std::string> {
        if (target.device.empty())
            throw CommError(target.whyNoDevice);
        return target.device;
    };
}

bool checkTarget(const Target &target, std::ostream &out, std::ostream &err)
{
    MSComm comm(resolverOf(target));
    try {
        comm.CommPort(target.port);
        comm.Settings(INSTRUMENT_LINE_SETTINGS);
        comm.PortOpen(true);
        comm.PortOpen(false);
    } catch (const CommError &error) {
        // The details may run over several lines; each gets the program's prefix.
        std::istringstream lines(failureDetails(target.port, error));
        for (std::string line; std::getline(lines, line);)
            err << "zephra-send: " << line << "\n";
        return false;
    }
    const std::string named
        = target.label == target.device ? target.device : target.label + " (" + target.device + ")";
    const auto address = parseNetAddress(target.device);
    if (!address)
        out << named << ": opens, locks and takes " << INSTRUMENT_LINE_SETTINGS;
    else if (address->protocol == NetAddress::Protocol::Rfc2217)
        out << named << ": the " << describe(*address) << " answers and set its line to "
            << INSTRUMENT_LINE_SETTINGS;
    else
        out << named << ": the " << describe(*address) << " answers (its own line settings apply)";
    out << "; no byte was sent\n";
    return true;
}

} // namespace zephra::send
