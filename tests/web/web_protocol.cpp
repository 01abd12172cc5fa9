// The page's requests as the server reads them: each well-formed request
// comes out whole, and everything else is refused with a reason.

#include "plain_check.h"
#include "web/protocol.h"

#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace zephra::web;
using namespace zephra::plain;

// Feeds JSON texts to parseRequest and checks the request or refusal that comes back, then reads
// the server's own status and layout messages with a JSON parser. This helper unwraps an accepted
// result in two steps: first Request against BadRequest, then the one kind of request the test
// expects. Either mismatch goes to fail together with the text, so the tests can read the returned
// fields directly. The refusal table calls parseRequest itself.
template<typename T> T parsed(const std::string &text)
{
    const auto result = parseRequest(text);
    if (!std::holds_alternative<Request>(result))
        fail("refused: " + std::get<BadRequest>(result).reason + " in " + text, __FILE__, __LINE__);
    const Request &request = std::get<Request>(result);
    if (!std::holds_alternative<T>(request))
        fail("parsed as another request: " + text, __FILE__, __LINE__);
    return std::get<T>(request);
}

PLAIN_TEST(wellFormedRequestsComeOutWhole)
{
    CHECK_EQ(parsed<Click>(R"({"type":"click","key":"CHOP"})").key, "CHOP");
    // The )" inside this key would end a plain R"( literal, so the literal has the delimiter j.
    CHECK_EQ(parsed<Click>(R"j({"type":"click","key":"MAG (VECTOR)"})j").key, "MAG (VECTOR)");
    CHECK_EQ(parsed<Click>(R"({"type":"click","key":"SHIFT up"})").key, "SHIFT up");
    const Press press = parsed<Press>(R"({"type":"press","key":"GRAT up","hold":7})");
    CHECK_EQ(press.key, "GRAT up");
    CHECK_EQ(press.hold, 7u);
    // The fields stand in another order here, and the hold id is 2^53 - 1, the greatest one taken;
    // the refusal table has the next number.
    CHECK_EQ(parsed<Press>(R"({"hold":9007199254740991,"key":"PHASE left","type":"press"})").hold,
             MAX_HOLD_ID);
    CHECK_EQ(parsed<Renew>(R"({"type":"renew","hold":3})").hold, 3u);
    CHECK_EQ(parsed<Release>(R"({"type":"release","hold":3})").hold, 3u);
    CHECK_EQ(parsed<DoubleClick>(R"({"type":"double","key":"CURSOR left"})").key, "CURSOR left");
    CHECK_EQ(parsed<ChoosePort>(R"({"type":"port","port":4})").port, 4);
    // These two have no field to compare: parsed itself fails unless the text gives the named
    // type.
    parsed<SwitchBeep>(R"({"type":"beep"})");
    parsed<EndHold>(R"({"type":"end-hold"})");
}

PLAIN_TEST(badRequestsAreRefusedWithTheirReason)
{
    struct Case
    {
        const char *name;
        std::string text;
        const char *reasonHolds;
    };
    // An array is valid JSON, so its reason must speak of an object and not say "not JSON". The
    // 600 letters must be reported as too long, not as an unknown key.
    const Case cases[] = {
        {"not JSON", "{\"type\":", "not JSON"},
        {"empty", "", "not JSON"},
        {"an array", "[1,2]", "object"},
        {"no type", R"({"key":"CHOP"})", "object"},
        {"type not a string", R"({"type":3})", "object"},
        {"unknown type", R"({"type":"format-disk"})", "unknown request"},
        {"unknown key", R"({"type":"click","key":"RESET"})", "no key"},
        {"key by control name", R"({"type":"click","key":"CHOP_COM"})", "no key"},
        {"key not a string", R"({"type":"click","key":15})", "not a name"},
        {"push key held", R"({"type":"press","key":"CHOP","hold":1})", "no arrow"},
        {"push key double-clicked", R"({"type":"double","key":"SIZE"})", "no arrow"},
        {"missing key", R"({"type":"click"})", "missing field"},
        {"extra field", R"({"type":"click","key":"CHOP","code":70})", "unknown field"},
        {"hold id zero", R"({"type":"renew","hold":0})", "hold id"},
        {"hold id negative", R"({"type":"renew","hold":-1})", "hold id"},
        {"hold id fraction", R"({"type":"renew","hold":1.5})", "hold id"},
        {"hold id beyond 2^53", R"({"type":"renew","hold":9007199254740992})", "hold id"},
        {"hold id a string", R"({"type":"release","hold":"1"})", "hold id"},
        {"port 0", R"({"type":"port","port":0})", "port"},
        {"port 5", R"({"type":"port","port":5})", "port"},
        {"port 27", R"({"type":"port","port":27})", "port"},
        {"oversized", R"({"type":"click","key":")" + std::string(600, 'A') + "\"}", "longer"},
    };
    for (const Case &test : cases) {
        Row row(test.name);
        const auto result = parseRequest(test.text);
        CHECK(std::holds_alternative<BadRequest>(result));
        // std::get throws if the variant holds a Request, so a reason can be read only after a
        // refusal.
        const std::string reason = std::get<BadRequest>(result).reason;
        CHECK(reason.find(test.reasonHolds) != std::string::npos);
        CHECK(reason.size() < 120); // an echoed name is cut short
    }
}

PLAIN_TEST(statusAndLayoutAreJsonThePageReads)
{
    Status status;
    status.user = "ann";
    status.port = 2;
    status.device = "/dev/\xff\xfe"; // not UTF-8: replaced, never a throw
    status.holder = "bob";
    // parse throws on malformed JSON and on bytes that are not UTF-8, so getting past this line
    // already tests the device name's replacement.
    const auto message = nlohmann::json::parse(statusMessage(status));
    CHECK_EQ(message["type"], "status");
    CHECK_EQ(message["port"], 2);
    CHECK_EQ(message["holder"], "bob");

    const auto layout = nlohmann::json::parse(layoutMessage());
    CHECK_EQ(layout["frames"].size(), 4u);
    // The order covers push keys and arrows together, so its length is the sum of both lists.
    CHECK_EQ(layout["order"].size(), layout["keys"].size() + layout["arrows"].size());
    CHECK_EQ(layout["order"][0], "INPUT");
    // Searched by name, so the key's place in the list does not matter. Name and caption differ:
    // "MAG (WAVEFORM)" is captioned plain "MAG".
    bool found = false;
    for (const auto &key : layout["keys"])
        found = found || (key["name"] == "MAG (WAVEFORM)" && key["caption"] == "MAG");
    CHECK(found);
}

} // namespace
