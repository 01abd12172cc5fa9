/*
 * Keeps the login state of the web pages in memory: session tokens with an idle limit, growing
 * waits after failed logins, and a token for the first admin that works once. Callers pass the
 * current time in, so the limits are measured on their clock. Tokens for sessions and for the
 * first admin both come from randomToken.
 */
#include "web/logins.h"

#include <sodium.h>

#include <stdexcept>

namespace zephra::web {

std::string randomToken()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    unsigned char bits[32];
    randombytes_buf(bits, sizeof bits);
    // 32 bytes give 64 hex digits, and the terminating zero makes 65.
    char hex[sizeof bits * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bits, sizeof bits);
    sodium_memzero(bits, sizeof bits);
    return hex;
}

bool sameToken(std::string_view a, std::string_view b)
{
    // sodium_memcmp reads the same number of bytes from both and takes equal time wherever they
    // differ, so the sizes are compared first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sessions::open(Login login, Clock::time_point now)
{
    forgetIdle(now);
    // Idle sessions went first; if the table is still full, the one unused longest makes room.
    if (sessions_.size() >= MOST_SESSIONS) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        sessions_.erase(oldest);
    }
    std::string token = randomToken();
    sessions_.emplace(token, Entry {std::move(login), now});
    return token;
}

std::optional<Login> Sessions::use(std::string_view token, Clock::time_point now)
{
    const auto found = sessions_.find(token);
    if (found == sessions_.end())
        return std::nullopt;
    if (now - found->second.lastUse > idleLimit_) {
        sessions_.erase(found);
        return std::nullopt;
    }
    found->second.lastUse = now;
    return found->second.login;
}

void Sessions::close(std::string_view token)
{
    const auto found = sessions_.find(token);
    if (found != sessions_.end())
        sessions_.erase(found);
}

void Sessions::closeUser(std::string_view user)
{
    std::erase_if(sessions_, [&](const auto &entry) { return entry.second.login.user == user; });
}

void Sessions::forgetIdle(Clock::time_point now)
{
    std::erase_if(sessions_,
                  [&](const auto &entry) { return now - entry.second.lastUse > idleLimit_; });
}

Clock::duration Backoff::wait(const std::string &who, Clock::time_point now) const
{
    const auto found = entries_.find(who);
    if (found == entries_.end() || found->second.failures < FREE_FAILURES)
        return Clock::duration::zero();
    // Two failures past FREE_FAILURES give 4 times FIRST_WAIT, if LONGEST_WAIT allows; the cap at
    // 16 keeps the shift within an int however many failures come.
    const int doublings = std::min(found->second.failures - FREE_FAILURES, 16);
    const Clock::duration wait
        = std::min<Clock::duration>(FIRST_WAIT * (1 << doublings), LONGEST_WAIT);
    const Clock::time_point allowed = found->second.last + wait;
    return allowed > now ? allowed - now : Clock::duration::zero();
}

void Backoff::failed(const std::string &who, Clock::time_point now)
{
    std::erase_if(entries_,
                  [&](const auto &entry) { return now - entry.second.last > FORGET_AFTER; });
    if (entries_.size() >= MOST_ENTRIES && !entries_.contains(who))
        entries_.erase(entries_.begin());
    Entry &entry = entries_[who];
    entry.failures += 1;
    entry.last = now;
}

void Backoff::succeeded(const std::string &who)
{
    entries_.erase(who);
}

std::string FirstAdminToken::issue(bool haveUsers)
{
    // With users present the token is empty, and redeem refuses while it is empty, even for an
    // empty argument.
    token_ = haveUsers ? std::string() : randomToken();
    return token_;
}

bool FirstAdminToken::redeem(std::string_view token)
{
    if (token_.empty() || !sameToken(token, token_))
        return false;
    token_.clear();
    return true;
}

} // namespace zephra::web
