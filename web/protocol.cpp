/*
 * Translates between the JSON text of the WebSocket and the typed requests and messages of the
 * server. Incoming text goes from parseRequest to request(), which picks the type, has
 * expectFields check the exact set of fields and then reads each value through a small checking
 * function. These throw Refused at the first fault, and parseRequest turns that into a BadRequest,
 * so a caller gets a result and not that exception. Outgoing messages are built from their
 * arguments or from the panel's tables. Keys are known to the page by their accessible names,
 * which layoutMessage sends out and the checks on incoming requests look up again.
 */
#include "web/protocol.h"

#include "panel/key_table.h"
#include "panel/tab_order.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace zephra::web {
namespace {

using nlohmann::json;

bool isArrow(std::string_view name)
{
    const auto keys = arrowKeys();
    return std::any_of(keys.begin(), keys.end(),
                       [&](const ArrowKey &key) { return key.accessibleName == name; });
}

bool isPushKey(std::string_view name)
{
    const auto keys = pushKeys();
    return std::any_of(keys.begin(), keys.end(),
                       [&](const PushKey &key) { return key.accessibleName == name; });
}

// Thrown by the checks below and caught in parseRequest. The reason is worded for the page, so it
// can go into a BadRequest as it is.
struct Refused
{
    std::string reason;
};

void expectFields(const json &message, const std::set<std::string> &allowed)
{
    // Both directions are checked, so the message has exactly the allowed fields. This must run
    // before keyName, holdId and portNumber, whose at() would throw an exception of the JSON
    // library for a missing field, and parseRequest catches only Refused. Names taken from the
    // message are cut to 32 bytes to keep the reason short; a character split by that is replaced
    // when refusalMessage writes it.
    for (const auto &[name, value] : message.items()) {
        if (!allowed.contains(name))
            throw Refused {"unknown field \"" + name.substr(0, 32) + "\""};
    }
    for (const std::string &name : allowed) {
        if (!message.contains(name))
            throw Refused {"missing field \"" + name + "\""};
    }
}

std::string keyName(const json &message)
{
    const json &key = message.at("key");
    if (!key.is_string())
        throw Refused {"the key is not a name"};
    return key.get<std::string>();
}

std::string pushKeyOrArrow(const json &message)
{
    std::string name = keyName(message);
    if (!isPushKey(name) && !isArrow(name))
        throw Refused {"no key is named \"" + name.substr(0, 32) + "\""};
    return name;
}

std::string arrow(const json &message)
{
    std::string name = keyName(message);
    if (!isArrow(name))
        throw Refused {"no arrow is named \"" + name.substr(0, 32) + "\""};
    return name;
}

uint64_t holdId(const json &message)
{
    const json &hold = message.at("hold");
    // The parser stores a whole number without a minus sign as unsigned, so -1 and 1.0 both fail
    // the first test. The type is tested before get() because get() would convert them silently.
    if (!hold.is_number_unsigned() || hold.get<uint64_t>() == 0
        || hold.get<uint64_t>() > MAX_HOLD_ID)
        throw Refused {"the hold id is not a whole number from 1 to 2^53 - 1"};
    return hold.get<uint64_t>();
}

int portNumber(const json &message)
{
    const json &port = message.at("port");
    // A number too large for int64_t, such as 18446744073709551615, converts to a negative one and
    // so fails the lower bound. 2.0 is refused as well, because the parser stores it as floating
    // point. After the range check the conversion to int cannot lose anything.
    if (!port.is_number_integer() || port.get<int64_t>() < 1 || port.get<int64_t>() > 4)
        throw Refused {"the port is not one of 1 to 4"};
    return port.get<int>();
}

Request request(const json &message)
{
    // The order matters: the type may be looked up only in an object that has it, since operator[]
    // on a const value must not be used for a missing key.
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
        throw Refused {"a request is an object with a \"type\""};
    const std::string type = message["type"].get<std::string>();
    if (type == "click") {
        expectFields(message, {"type", "key"});
        // A click may name a push key or an arrow, while "press" and "double" accept arrows only.
        return Click {pushKeyOrArrow(message)};
    }
    if (type == "press") {
        expectFields(message, {"type", "key", "hold"});
        return Press {arrow(message), holdId(message)};
    }
    if (type == "renew") {
        expectFields(message, {"type", "hold"});
        return Renew {holdId(message)};
    }
    if (type == "release") {
        expectFields(message, {"type", "hold"});
        return Release {holdId(message)};
    }
    if (type == "double") {
        expectFields(message, {"type", "key"});
        return DoubleClick {arrow(message)};
    }
    if (type == "port") {
        expectFields(message, {"type", "port"});
        return ChoosePort {portNumber(message)};
    }
    if (type == "beep") {
        expectFields(message, {"type"});
        return SwitchBeep {};
    }
    if (type == "end-hold") {
        expectFields(message, {"type"});
        return EndHold {};
    }
    throw Refused {"unknown request \"" + type.substr(0, 32) + "\""};
}

json box(const Twips &rect)
{
    // The page receives bare numbers, so their order is part of the protocol: left, top, width,
    // height.
    return json::array({rect.left, rect.top, rect.width, rect.height});
}

const char *groupName(Group group)
{
    // There is no default case, so a compiler can warn when a new group has no name here. The
    // empty text after the switch serves values outside the enumeration.
    switch (group) {
    case Group::Control:
        return "CONTROL";
    case Group::Display:
        return "DISPLAY";
    case Group::Waveform:
        return "WAVEFORM";
    case Group::Vector:
        return "VECTOR";
    }
    return "";
}

const char *directionName(Direction direction)
{
    switch (direction) {
    case Direction::Up:
        return "up";
    case Direction::Down:
        return "down";
    case Direction::Left:
        return "left";
    case Direction::Right:
        return "right";
    }
    return "";
}

// The accessible name of a key named by its control.
std::string_view accessibleName(std::string_view control)
{
    for (const PushKey &key : pushKeys())
        if (key.control == control)
            return key.accessibleName;
    for (const ArrowKey &key : arrowKeys())
        if (key.control == control)
            return key.accessibleName;
    return control;
}

} // namespace

std::variant<Request, BadRequest> parseRequest(std::string_view text)
{
    // The length is tested before parsing, which bounds the work and the nesting depth one message
    // can cause. Exactly 512 bytes still pass.
    if (text.size() > MAX_REQUEST_BYTES)
        return BadRequest {"the request is longer than " + std::to_string(MAX_REQUEST_BYTES)
                           + " bytes"};
    // With exceptions switched off, malformed text comes back as a discarded value, which has to
    // be tested before anything else is asked of it.
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded())
        return BadRequest {"the request is not JSON"};
    try {
        return request(message);
    } catch (const Refused &refused) {
        return BadRequest {refused.reason};
    }
}

std::string statusMessage(const Status &status)
{
    json message {{"type", "status"},
                  {"user", status.user},
                  {"role", status.role},
                  {"port", status.port},
                  {"device", status.device},
                  {"beep", status.beep},
                  {"storeArmed", status.storeArmed},
                  {"recallArmed", status.recallArmed},
                  {"heldKey", status.heldKey},
                  {"holder", status.holder},
                  {"holdIsYours", status.holdIsYours},
                  {"busy", status.busy},
                  {"failure", status.failure},
                  {"failureReason", status.failureReason}};
    // Without the replace handler, dump() throws on text that is not valid UTF-8. Such bytes
    // become the replacement character, so one odd device name cannot stop the status from going
    // out.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string refusalMessage(std::string_view reason)
{
    return json {{"type", "refused"}, {"reason", reason}}.dump(-1, ' ', false,
                                                               json::error_handler_t::replace);
}

std::string boxMessage(std::string_view message, std::string_view title, std::string_view details)
{
    return json {{"type", "box"}, {"message", message}, {"title", title}, {"details", details}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string beepMessage()
{
    return json {{"type", "beep"}}.dump();
}

std::string holdEndedMessage(uint64_t hold, std::string_view why)
{
    return json {{"type", "hold-ended"}, {"hold", hold}, {"why", why}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

std::string layoutMessage()
{
    json frames = json::array();
    // The qualified call is needed because the local variable of the same name hides the function.
    for (const Frame &frame : zephra::frames())
        frames.push_back({{"group", groupName(frame.group)},
                          {"caption", frame.caption},
                          {"rect", box(frame.rect)}});
    json keys = json::array();
    for (const PushKey &key : pushKeys())
        keys.push_back({{"group", groupName(key.group)},
                        {"caption", key.caption},
                        {"name", key.accessibleName},
                        {"rect", box(key.rect)}});
    json arrows = json::array();
    for (const ArrowKey &key : arrowKeys())
        arrows.push_back({{"group", groupName(key.group)},
                          {"name", key.accessibleName},
                          {"direction", directionName(key.direction)},
                          {"rect", box(key.rect)}});
    json texts = json::array();
    for (const Label &label : labels())
        texts.push_back(
            {{"group", groupName(label.group)}, {"text", label.text}, {"rect", box(label.rect)}});
    json order = json::array();
    // The reading order lists controls, but the page knows keys by accessible name, so each entry
    // is translated. An entry that is no key goes out under its control name.
    for (std::string_view control : readingOrder())
        order.push_back(accessibleName(control));
    return json {{"type", "layout"}, {"form", box(FORM_RECT)}, {"frames", frames}, {"keys", keys},
                 {"arrows", arrows}, {"labels", texts},        {"order", order}}
        .dump();
}

} // namespace zephra::web
