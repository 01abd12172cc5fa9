#pragma once

// Who is logged in, and how hard it is to guess a password: sessions named
// by a random cookie that expire when idle, the back-off after failed
// logins (per address and per user), and the one-time link that creates
// the first admin. Plain logic on a clock the caller passes in.

#include "web/users.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zephra::web {

using Clock = std::chrono::steady_clock;

// 256 random bits as 64 hexadecimal digits.
std::string randomToken();
// Whether two tokens are equal, in time that does not depend on where they differ.
bool sameToken(std::string_view a, std::string_view b);

struct Login
{
    std::string user;
    Role role;
};

class Sessions
{
public:
    static constexpr auto DEFAULT_IDLE_LIMIT = std::chrono::minutes(30);
    static constexpr size_t MOST_SESSIONS = 1000;

    // A session not used for longer than `idleLimit` ends.
    explicit Sessions(Clock::duration idleLimit = DEFAULT_IDLE_LIMIT)
        : idleLimit_(idleLimit)
    { }

    // A new session for the user; its token goes into the cookie.
    std::string open(Login login, Clock::time_point now);
    // The session's login, and the session kept alive; nullopt when the
    // token names none or it has been idle too long.
    std::optional<Login> use(std::string_view token, Clock::time_point now);
    void close(std::string_view token);
    // Every session of a user ends (the user was removed or changed).
    void closeUser(std::string_view user);

private:
    struct Entry
    {
        Login login;
        Clock::time_point lastUse;
    };
    void forgetIdle(Clock::time_point now);
    Clock::duration idleLimit_;
    std::map<std::string, Entry, std::less<>> sessions_;
};

// Failed logins back off: the first few are free, then each doubles the
// wait before the next attempt, up to a limit; a quiet quarter of an hour
// forgets them.
class Backoff
{
public:
    static constexpr int FREE_FAILURES = 3;
    static constexpr auto FIRST_WAIT = std::chrono::seconds(1);
    static constexpr auto LONGEST_WAIT = std::chrono::minutes(5);
    static constexpr auto FORGET_AFTER = std::chrono::minutes(15);
    static constexpr size_t MOST_ENTRIES = 10000;

    // How long `who` must wait before the next attempt (zero: go ahead).
    Clock::duration wait(const std::string &who, Clock::time_point now) const;
    void failed(const std::string &who, Clock::time_point now);
    void succeeded(const std::string &who);

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point last;
    };
    std::map<std::string, Entry> entries_;
};

// The link that makes the first admin: valid while nobody is a user, used once.
class FirstAdminToken
{
public:
    // Makes a token when there is no user yet; returns it (empty when there are users).
    std::string issue(bool haveUsers);
    // Uses the token up when it matches.
    bool redeem(std::string_view token);
    bool pending() const { return !token_.empty(); }

private:
    std::string token_;
};

} // namespace zephra::web
