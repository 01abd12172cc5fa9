// A browser panel's request as any client may send it: any bytes. Parsing
// never crashes or throws; a refusal always says why; an accepted request
// names a key of the panel's table, a hold id in range, a port of 1 to 4,
// and came from no more than the largest message allowed.
#include "fuzz_file.h"
#include "panel/key_table.h"
#include "web/protocol.h"

#include <algorithm>
#include <string>

using namespace zephra;
using namespace zephra::web;
using fuzz::fail;

namespace {

bool isKey(const std::string &name, bool arrowsOnly)
{
    const auto arrows = arrowKeys();
    const bool arrow = std::any_of(arrows.begin(), arrows.end(),
                                   [&](const ArrowKey &key) { return key.accessibleName == name; });
    if (arrow || arrowsOnly)
        return arrow;
    const auto keys = pushKeys();
    return std::any_of(keys.begin(), keys.end(),
                       [&](const PushKey &key) { return key.accessibleName == name; });
}

void checkHold(uint64_t hold)
{
    if (hold == 0 || hold > MAX_HOLD_ID)
        fail("a hold id out of range was accepted");
}

void checkRequest(const Request &request)
{
    if (const auto *click = std::get_if<Click>(&request); click && !isKey(click->key, false))
        fail("a click on no key was accepted");
    if (const auto *press = std::get_if<Press>(&request)) {
        if (!isKey(press->key, true))
            fail("a press of no arrow was accepted");
        checkHold(press->hold);
    }
    if (const auto *twice = std::get_if<DoubleClick>(&request); twice && !isKey(twice->key, true))
        fail("a double-click on no arrow was accepted");
    if (const auto *renew = std::get_if<Renew>(&request))
        checkHold(renew->hold);
    if (const auto *release = std::get_if<Release>(&request))
        checkHold(release->hold);
    if (const auto *port = std::get_if<ChoosePort>(&request);
        port && (port->port < 1 || port->port > 4))
        fail("a port out of range was accepted");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto result = parseRequest(text);
    if (const auto *bad = std::get_if<BadRequest>(&result)) {
        if (bad->reason.empty())
            fail("a refusal without a reason");
        // The reason is shown to the client: it must be valid to send back.
        refusalMessage(bad->reason);
        return 0;
    }
    if (size > MAX_REQUEST_BYTES)
        fail("an oversized request was accepted");
    checkRequest(std::get<Request>(result));
    return 0;
}
