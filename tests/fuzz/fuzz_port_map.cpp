// ports.conf as users edit it: any text. Parsing never crashes; each of
// COM1: to COM4: keeps a device that is an absolute path or a well-formed
// network address, free of the comment sign and line breaks; ports outside
// 1..4 have none; the numbers of the lines not understood are real line
// numbers, ascending. Loading the same
// bytes from a file gives the same map. Saving a new device for COM2: into
// the file maps COM2: to it and leaves the other ports and the number of
// lines as they were (one more when no line named COM2: before).
#include "fuzz_file.h"
#include "network/net_address.h"
#include "settings/port_map.h"

#include <algorithm>
#include <string>

using namespace zephra;
using fuzz::fail;

namespace {

// Lines as the user's editor counts them: a last line needs no newline.
int lineCount(const std::string &text)
{
    const auto breaks = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

void checkDevices(const PortMap &map)
{
    for (int16_t port = 1; port <= 4; ++port) {
        const auto device = map.device(port);
        if (!device) {
            if (map.whyNoDevice(port).empty())
                fail("a port from 1 to 4 has no device and no reason");
            continue;
        }
        if (!map.whyNoDevice(port).empty())
            fail("a port with a device has a reason for having none");
        if (device->empty() || (device->front() != '/' && !parseNetAddress(*device)))
            fail("a device is neither an absolute path nor a network address");
        if (device->find_first_of("#\n") != std::string::npos)
            fail("a device holds a comment sign or a line break");
    }
    for (int16_t port : {-1, 0, 5, 27, 32767})
        if (map.device(port))
            fail("a port outside 1..4 has a device");
}

void checkBadLines(const PortMap &map, const std::string &text)
{
    const int lines = lineCount(text);
    int previous = 0;
    for (const PortMap::BadLine &bad : map.badLines()) {
        const int line = bad.number;
        if (line <= previous || line > lines)
            fail("bad line numbers out of range or not ascending");
        previous = line;
    }
}

void checkLoadMatchesParse(const PortMap &parsed, const uint8_t *data, size_t size)
{
    static const std::string path = fuzz::scratchDir() + "/ports.conf";
    fuzz::writeWholeFile(path, data, size);
    PortMap loaded;
    if (!loaded.load(path))
        fail("a regular readable ports.conf did not load");
    for (int16_t port = 1; port <= 4; ++port)
        if (loaded.device(port) != parsed.device(port))
            fail("loading the file maps a port differently from parsing its text");
    if (loaded.badLines() != parsed.badLines())
        fail("loading the file reports other bad lines than parsing its text");
}

void checkSaveChangesOnlyItsPort(const PortMap &before, const std::string &text)
{
    static const std::string path = fuzz::scratchDir() + "/ports.conf";
    const std::string device = "/dev/serial/by-id/usb-Fuzzed_Adapter-if00-port0";
    if (!savePortMap(path, {{2, device}}).empty())
        fail("saving into a regular writable ports.conf failed");
    PortMap after;
    if (!after.load(path))
        fail("a saved ports.conf did not load");
    if (after.device(2) != device)
        fail("the saved device does not read back");
    for (int16_t port : {1, 3, 4})
        if (after.device(port) != before.device(port))
            fail("saving COM2 changed another port");
    const auto saved = fuzz::readWholeFile(path);
    const int grown = lineCount(saved) - lineCount(text);
    if (grown != 0 && grown != 1)
        fail("saving one port added or removed other lines");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    PortMap map;
    map.parse(text);
    checkDevices(map);
    checkBadLines(map, text);
    checkLoadMatchesParse(map, data, size);
    checkSaveChangesOnlyItsPort(map, text);
    return 0;
}
