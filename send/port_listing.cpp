/*
 * Matches the serial devices of this machine with the ports COM1: to COM4: of the port map and
 * prints the result as text or JSON. Device paths may be links, so both sides go through nodeOf
 * before they are compared: findSerialDevices resolves the devices it returns, and the two
 * printers resolve the mapped paths. Each printer writes the devices first and the ports after
 * them, and tells apart ports with no device, with a network address and with a local path.
 */
#include "send/port_listing.h"

#include "discovery/port_discovery.h"
#include "network/net_address.h"
#include "platform/utf8.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string_view>

namespace zephra::send {
namespace fs = std::filesystem;

std::string nodeOf(const std::string &path)
{
    // canonical fails when the path does not exist; the path then stands for itself, so a mapped
    // device that is unplugged is still compared, under the name it was written with.
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return error ? path : real.string();
}

namespace {

std::string portName(int16_t port)
{
    return "COM" + std::to_string(port) + ":";
}

std::vector<std::string> portsMappedTo(const std::string &node, const PortMap &map)
{
    // One device may serve several ports: with /dev/ttyUSB0 behind COM1: and a link to it behind
    // COM3:, both names are returned.
    std::vector<std::string> ports;
    for (int16_t port = 1; port <= 4; ++port) {
        if (nodeOf(map.device(port).value_or("")) == node)
            ports.push_back(portName(port));
    }
    return ports;
}

std::string joined(const std::vector<std::string> &ports)
{
    // Appended piece by piece: GCC 12 at -O3 takes a joined temporary for an
    // overlapping copy (a false -Wrestrict).
    std::string text;
    for (const std::string &port : ports) {
        if (!text.empty())
            text += ' ';
        text += port;
    }
    return text.empty() ? "(no COM port)" : text;
}

bool isFound(const std::vector<FoundDevice> &found, const std::string &node)
{
    return std::any_of(found.begin(), found.end(),
                       [&node](const FoundDevice &d) { return d.node == node; });
}

// A JSON string: quotes, backslashes and control characters escaped; the
// characters of a UTF-8 name pass as they are, and a byte that is no part of
// one (ports.conf in another encoding) becomes U+FFFD, so the whole stays JSON.
std::string quoted(const std::string &text)
{
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const size_t length = utf8SequenceLength(std::string_view(text).substr(i));
        // Length 0 means that no valid sequence starts here. Stepping over a single byte lets the
        // reading pick up again at the next character.
        if (length == 0) {
            json += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static const char HEX[] = "0123456789abcdef";
            json += "\\u00";
            json += HEX[(c >> 4) & 0xf];
            json += HEX[c & 0xf];
        } else {
            json.append(text, i, length);
        }
        i += length;
    }
    return json + "\"";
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
        out << "  " << joined(portsMappedTo(device.node, map)) << "\n";
        if (!device.about.empty())
            out << "    " << device.about << "\n";
    }
    for (int16_t port = 1; port <= 4; ++port) {
        if (!map.device(port)) {
            const std::string text = noDeviceText(port, map.whyNoDevice(port));
            // The prefix is left out when the text already begins with COM, so the port is not
            // named twice.
            out << (text.starts_with("COM") ? "" : portName(port) + " ") << text << "\n";
            continue;
        }
        const std::string device = *map.device(port);
        // A network address is no file, so it is settled before the search among the found devices
        // and the exists test.
        if (const auto address = parseNetAddress(device)) {
            out << "COM" << port << ": " << device << "  (" << describe(*address) << ")\n";
            continue;
        }
        // This port was already shown beside its device above.
        if (isFound(found, nodeOf(device)))
            continue;
        std::error_code error;
        out << "COM" << port << ": " << device
            << (fs::exists(device, error) ? "  (not a serial device found above)\n"
                                          : "  (no such device)\n");
    }
}

void listPortsJson(const std::vector<FoundDevice> &found, const PortMap &map, std::ostream &out)
{
    out << "{\"devices\": [";
    for (size_t i = 0; i < found.size(); ++i) {
        const FoundDevice &device = found[i];
        // The separator goes before each entry, so no comma trails the last one, which JSON
        // forbids.
        out << (i == 0 ? "\n" : ",\n") << "  {\"path\": " << quoted(device.path)
            << ", \"node\": " << quoted(device.node) << ", \"ports\": [";
        const auto ports = portsMappedTo(device.node, map);
        for (size_t p = 0; p < ports.size(); ++p)
            out << (p == 0 ? "" : ", ") << quoted(ports[p]);
        out << "], \"about\": " << quoted(device.about) << "}";
    }
    out << "],\n\"ports\": [";
    for (int16_t port = 1; port <= 4; ++port) {
        out << (port == 1 ? "\n" : ",\n") << "  {\"port\": " << quoted(portName(port));
        if (!map.device(port)) {
            // A port without a device keeps its entry, with a null device and the reason, so a
            // reader must be ready for null.
            out << ", \"device\": null, \"state\": \"no device\", \"reason\": "
                << quoted(map.whyNoDevice(port)) << "}";
            continue;
        }
        const std::string device = *map.device(port);
        if (const auto address = parseNetAddress(device)) {
            out << ", \"device\": " << quoted(device)
                << ", \"state\": \"network port\", \"about\": " << quoted(describe(*address))
                << "}";
            continue;
        }
        std::error_code error;
        // "not found" means that the path exists but the search did not list it; "no such device"
        // means that the exists test failed.
        const char *state = isFound(found, nodeOf(device)) ? "found"
            : fs::exists(device, error)                    ? "not found"
                                                           : "no such device";
        out << ", \"device\": " << quoted(device) << ", \"state\": \"" << state << "\"}";
    }
    out << "]}\n";
}

} // namespace zephra::send
