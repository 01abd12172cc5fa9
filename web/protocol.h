#pragma once

// The messages between the page and the server: JSON text frames over the
// WebSocket. Plain parsing and writing, no I/O; every field is checked here
// so the server only ever sees a well-formed request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zephra::web {

// The largest message a page may send; anything longer is refused unread.
constexpr size_t MAX_REQUEST_BYTES = 512;
// Hold ids are whole numbers the page counts up from 1; JavaScript keeps
// them exact up to 2^53.
constexpr uint64_t MAX_HOLD_ID = (uint64_t(1) << 53) - 1;

// A click on a push key, or a single press of an arrow (Enter on it).
struct Click
{
    std::string key;
};
// An arrow pressed and held; the page renews the hold until it lets go.
struct Press
{
    std::string key;
    uint64_t hold;
};
struct Renew
{
    uint64_t hold;
};
struct Release
{
    uint64_t hold;
};
struct DoubleClick
{
    std::string key;
};
struct ChoosePort
{
    int port; // 1 to 4
};
struct SwitchBeep
{
};
// An admin ends another client's hold.
struct EndHold
{
};

using Request
    = std::variant<Click, Press, Renew, Release, DoubleClick, ChoosePort, SwitchBeep, EndHold>;

struct BadRequest
{
    std::string reason;
};

// One text frame from the page: a request, or why it is refused.
std::variant<Request, BadRequest> parseRequest(std::string_view text);

// What the page shows, sent whole whenever anything in it changes.
struct Status
{
    std::string user;
    std::string role; // viewer, controller or admin
    int port = 0; // 0 none, 1..4, 27 after a failure
    std::string device; // the port's device, empty when none
    bool beep = false;
    bool storeArmed = false;
    bool recallArmed = false;
    std::string heldKey; // the arrow held now, empty when none
    std::string holder; // who holds the line now, empty when nobody
    bool holdIsYours = false;
    bool busy = false; // commands wait for the line (a network port connecting)
    std::string failure; // the last failure in the window's words
    std::string failureReason;

    bool operator==(const Status &) const = default;
};

std::string statusMessage(const Status &status);
// A request refused, with the reason the page shows.
std::string refusalMessage(std::string_view reason);
// A box the window would show.
std::string boxMessage(std::string_view message, std::string_view title, std::string_view details);
// The double-click beep, played by the browser.
std::string beepMessage();
// The server ended the page's hold (lease ran out, failure, admin).
std::string holdEndedMessage(uint64_t hold, std::string_view why);
// The panel's groups, keys and labels in twips, for the page to draw.
std::string layoutMessage();

} // namespace zephra::web
