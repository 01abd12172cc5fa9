#pragma once

// One owner of the line, and a browser's hold as a lease. At most one hold
// runs at a time; while it runs, other clients' keys are refused. The page
// renews its hold about every 100 ms; the hold ends on release, when the
// client goes away, or when no renewal came for LEASE, whichever is first.
// Each hold has an id the client counts up, so a renewal that arrives after
// its hold ended never starts it again. Plain logic on a caller's clock.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zephra::web {

class HoldLease
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto LEASE = std::chrono::milliseconds(400);

    struct Hold
    {
        uint64_t client;
        uint64_t id;
        std::string key;
        std::string holder; // the user's name, shown to the others
        Clock::time_point expires;
    };

    enum class Begin {
        Started,
        Busy, // another client holds the line
        StaleId, // the id is not above every id this client used before
    };

    Begin begin(uint64_t client, uint64_t id, std::string key, std::string holder,
                Clock::time_point now);
    // Whether the renewal kept the hold; false when that hold is not running.
    bool renew(uint64_t client, uint64_t id, Clock::time_point now);
    // Ends the client's hold with that id; false when it was not running.
    bool release(uint64_t client, uint64_t id);
    // Ends whatever hold runs (a client left, an admin ended it, a send failed).
    std::optional<Hold> endAny();
    // Ends the client's hold, whatever its id (the client went away).
    std::optional<Hold> endClient(uint64_t client);
    // Ends the hold when its lease ran out by `now`.
    std::optional<Hold> expire(Clock::time_point now);
    // The client left: its hold ends and its ids are forgotten.
    std::optional<Hold> forget(uint64_t client);

    const std::optional<Hold> &current() const { return current_; }
    // Whether a client other than `client` holds the line.
    bool heldByOther(uint64_t client) const;

private:
    std::optional<Hold> current_;
    std::map<uint64_t, uint64_t> lastId_;
};

} // namespace zephra::web
