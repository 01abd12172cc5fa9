/*
 * Keeps at most one hold at a time in current_, which begin sets, renew extends and release and
 * the ending methods clear, and remembers in lastId_ the highest id each client used, so late
 * messages can't revive a hold.
 */
#include "web/lease.h"

namespace zephra::web {

HoldLease::Begin HoldLease::begin(uint64_t client, uint64_t id, std::string key, std::string holder,
                                  Clock::time_point now)
{
    if (heldByOther(client))
        return Begin::Busy;
    // A client not seen before gets 0, so its first id must be at least 1; after id 5, another 5
    // or a 3 is stale.
    uint64_t &last = lastId_[client];
    if (id <= last)
        return Begin::StaleId;
    last = id;
    current_ = Hold {client, id, std::move(key), std::move(holder), now + LEASE};
    return Begin::Started;
}

bool HoldLease::renew(uint64_t client, uint64_t id, Clock::time_point now)
{
    // At the very moment of expires the hold can't be renewed, the same moment from which expire
    // ends it.
    if (!current_ || current_->client != client || current_->id != id || now >= current_->expires)
        return false;
    current_->expires = now + LEASE;
    return true;
}

bool HoldLease::release(uint64_t client, uint64_t id)
{
    if (!current_ || current_->client != client || current_->id != id)
        return false;
    current_.reset();
    return true;
}

std::optional<HoldLease::Hold> HoldLease::endAny()
{
    std::optional<Hold> ended;
    ended.swap(current_);
    return ended;
}

std::optional<HoldLease::Hold> HoldLease::endClient(uint64_t client)
{
    if (!current_ || current_->client != client)
        return std::nullopt;
    return endAny();
}

std::optional<HoldLease::Hold> HoldLease::expire(Clock::time_point now)
{
    if (!current_ || now < current_->expires)
        return std::nullopt;
    return endAny();
}

std::optional<HoldLease::Hold> HoldLease::forget(uint64_t client)
{
    lastId_.erase(client);
    return endClient(client);
}

bool HoldLease::heldByOther(uint64_t client) const
{
    return current_ && current_->client != client;
}

} // namespace zephra::web
