/*
 * Carries bytes over one TCP connection, with its waits for the network bounded by a deadline the
 * caller passes. connect() looks the host up, tries the addresses found in turn and keeps the
 * first handle that connects; send(), receive(), waitAcknowledged() and finish() then work on that
 * handle. Failures throw CommError, and those met on a connected socket go through fail(), which
 * closes it first, so it must be connected again before further use.
 */
#include "network/net_socket.h"

#include "line/comm_error.h"
#include "network/socket_calls.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace zephra {
namespace {

using Clock = NetSocket::Clock;

// getaddrinfo() has no time limit: it runs on a thread of its own, and a
// lookup still going at the deadline is left to finish on its own.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    std::string failure; // the system's reason for a status other than 0
    // Owned by this struct: the list is freed when the last holder, the caller or the lookup
    // thread, lets go.
    addrinfo *found = nullptr;

    ~Lookup()
    {
        if (found)
            ::freeaddrinfo(found);
    }
};

std::shared_ptr<Lookup> lookUp(const std::string &host, const std::string &port,
                               Clock::time_point deadline)
{
    auto lookup = std::make_shared<Lookup>();
    // Captures copies, since after a timeout the thread runs on when the caller's strings may be
    // gone.
    const auto find = [lookup, host, port] {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *found = nullptr;
        // Called without the lock: the waiting side needs the mutex to return at the deadline.
        const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        const std::string failure = status != 0 ? sockets::lookupErrorText(status) : "";
        const std::lock_guard lock(lookup->mutex);
        lookup->status = status;
        lookup->failure = failure;
        lookup->found = found;
        lookup->finished = true;
        lookup->done.notify_all();
    };
    try {
        std::thread(find).detach();
    } catch (const std::system_error &error) {
        throw CommError("name lookup of " + host + ": " + error.what());
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&lookup] { return lookup->finished; }))
        throw CommError("name lookup of " + host + ": no answer in time");
    if (lookup->status != 0)
        throw CommError("name lookup of " + host + ": " + lookup->failure);
    // Once finished is set the thread changes nothing more, so the caller may read found without
    // the lock.
    return lookup;
}

// Connects one address; the error number, 0 on success.
int connectOne(sockets::Handle handle, const addrinfo &address, Clock::time_point deadline)
{
    if (sockets::startConnect(handle, address) == 0)
        return 0;
    const int error = sockets::lastError();
    if (!sockets::connecting(error))
        return error;
    if (sockets::waitFor(handle, sockets::Event::Writable, deadline) == 0)
        return sockets::TIMED_OUT;
    // Writable means the attempt has ended, not that it succeeded.
    return sockets::connectResult(handle);
}

} // namespace

NetSocket::~NetSocket()
{
    close();
}

// The source is left CLOSED, so only one object closes the handle.
NetSocket::NetSocket(NetSocket &&other) noexcept
    : handle_(std::exchange(other.handle_, CLOSED))
{ }

NetSocket &NetSocket::operator=(NetSocket &&other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, CLOSED);
    }
    return *this;
}

void NetSocket::connect(const std::string &host, const std::string &port,
                        Clock::time_point deadline)
{
    close();
    sockets::startUp();
    // Must live through the loop, as it owns the address list walked there.
    const auto lookup = lookUp(host, port, deadline);
    // Reported as it stands only when the list is empty; otherwise the last attempt's error
    // replaces it.
    int error = sockets::HOST_UNREACHABLE;
    for (const addrinfo *address = lookup->found; address; address = address->ai_next) {
        const sockets::Handle handle = sockets::openSocket(*address);
        if (handle == sockets::NO_SOCKET) {
            error = sockets::lastError();
            continue;
        }
        error = connectOne(handle, *address, deadline);
        if (error == 0) {
            // Lets small writes go out at once instead of being held back while earlier ones are
            // unacknowledged.
            sockets::setNoDelay(handle);
            handle_ = handle;
            return;
        }
        sockets::closeSocket(handle);
        if (Clock::now() >= deadline)
            break;
    }
    fail("connect", sockets::errorText(error));
}

void NetSocket::send(std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        const auto sent = sockets::sendSome(handle_, bytes.data(), bytes.size());
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0) {
            const int error = sockets::lastError();
            if (!sockets::tryAgain(error))
                fail("send", sockets::errorText(error));
        }
        // Checked after a try, so a send whose deadline is already past still hands over what fits
        // at once; NetLink::drain() has the server answered that way.
        if (Clock::now() >= deadline
            || sockets::waitFor(handle_, sockets::Event::Writable, deadline) == 0)
            fail("send", "the server takes no more data");
    }
}

std::string NetSocket::receive(Clock::time_point deadline)
{
    // An empty result says only that nothing was read; the server closing the connection throws
    // instead.
    if (sockets::waitFor(handle_, sockets::Event::Readable, deadline) <= 0)
        return {};
    char buffer[4096];
    const auto count = sockets::receiveSome(handle_, buffer, sizeof buffer);
    if (count == 0)
        fail("receive", "the server closed the connection");
    if (count < 0) {
        const int error = sockets::lastError();
        if (sockets::tryAgain(error))
            return {};
        fail("receive", sockets::errorText(error));
    }
    return std::string(buffer, static_cast<size_t>(count));
}

void NetSocket::waitAcknowledged(Clock::time_point deadline, size_t unacknowledged)
{
    // The system does not signal the server's acknowledgement: look again
    // each millisecond (over loopback it is there at the first look). A
    // reset meanwhile wakes the wait and ends it with its reason.
    constexpr auto LOOK_AGAIN = std::chrono::milliseconds(1);
    for (;;) {
        // Looked at before the count, so that a reset ends the call with its reason and not with a
        // plain return.
        failOnPendingError("send");
        // Without a count there is nothing to compare, and the call returns at once. With a limit
        // of 16, 17 waiting bytes keep the loop going and 16 end it.
        const auto waiting = sockets::unacknowledged(handle_);
        if (!waiting || *waiting <= unacknowledged)
            return;
        if (Clock::now() >= deadline)
            fail("send", "the server acknowledged nothing in time");
        sockets::waitFor(handle_, sockets::Event::Broken, Clock::now() + LOOK_AGAIN);
    }
}

void NetSocket::finish(Clock::time_point deadline)
{
    if (sockets::shutdownSending(handle_)
        != 0) { // no longer connected: its reset was read meanwhile
        const int error = sockets::lastError();
        fail("close",
             sockets::errorText(error == sockets::NOT_CONNECTED ? sockets::CONNECTION_RESET
                                                                : error));
    }
    // Reads and drops what still comes until the server closes its end: closing a socket with
    // unread data can reset the connection and lose bytes the server has not read yet. The
    // deadline and MOST_READ_AT_END bound this.
    for (size_t dropped = 0; dropped < MOST_READ_AT_END;) {
        if (sockets::waitFor(handle_, sockets::Event::Readable, deadline) <= 0)
            break; // it keeps its end open: nothing more to learn from it
        char buffer[4096];
        const auto count = sockets::receiveSome(handle_, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            const int error = sockets::lastError();
            if (!sockets::tryAgain(error))
                fail("close", sockets::errorText(error));
            continue;
        }
        dropped += static_cast<size_t>(count);
    }
    close();
}

void NetSocket::failOnPendingError(const std::string &step)
{
    if (const int error = sockets::pendingError(handle_); error != 0)
        fail(step, sockets::errorText(error));
}

void NetSocket::close() noexcept
{
    if (handle_ == CLOSED)
        return;
    sockets::closeSocket(handle_);
    handle_ = CLOSED;
}

void NetSocket::fail(const std::string &step, const std::string &reason)
{
    // The reason was worded before this call, so closing cannot overwrite the error number it came
    // from.
    close();
    throw CommError(step + ": " + reason);
}

} // namespace zephra
