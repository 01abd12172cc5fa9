/*
 * Carries a TCP connection over non-blocking Winsock sockets, with WSAPoll() and, for the name
 * lookup, a condition variable doing the waiting up to the caller's deadline. connect() starts
 * Winsock, resolves the host, tries its addresses in turn and keeps the socket in handle_ for the
 * sending and receiving calls, so it has to come first. Error numbers come from WSAGetLastError()
 * or SO_ERROR and are turned into text by windowsMessage(). Failures on the socket go through
 * fail(), which closes it before throwing.
 */
#include "network/net_socket.h"

#include "line/comm_error.h"
#include "platform/deadline.h"
#include "platform/system_message.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zephra {
namespace {

using Clock = NetSocket::Clock;

// Winsock is started once for the program and never stopped: the program
// ends soon enough.
void startWinsock()
{
    // A static local is initialized once, even when several threads connect at the same time. The
    // result is kept, so after a failed start each later connect() throws the same error without
    // trying again.
    static const int started = [] {
        WSADATA data {};
        // WSAStartup() returns its error directly; WSAGetLastError() cannot be relied on before
        // Winsock has started.
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw CommError("network: " + windowsMessage(started));
}

// getaddrinfo() has no time limit: it runs on a thread of its own, and a
// lookup still going at the deadline is left to finish on its own.
struct Lookup
{
    // Held by the lookup thread while it stores its result, and by the caller while it reads it.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    // Owned by this struct once stored; null until a lookup succeeds.
    addrinfo *found = nullptr;

    // The caller and the lookup thread share ownership, so whichever lets go last frees the list,
    // also when the caller gave up long before.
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
    // Captured by value: after a timeout the thread goes on without the caller, whose strings may
    // be gone.
    const auto find = [lookup, host, port] {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // The port has to be a number: "4001" is taken, a service name such as "telnet" makes the
        // lookup fail.
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *found = nullptr;
        const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        // Locked only once getaddrinfo() is through, so that the caller can wake and leave at its
        // deadline while the lookup still runs.
        const std::lock_guard lock(lookup->mutex);
        lookup->status = status;
        lookup->found = found;
        lookup->finished = true;
        lookup->done.notify_all();
    };
    // Starting a thread can fail for lack of resources; callers then get a CommError as for other
    // failures of the lookup.
    try {
        std::thread(find).detach();
    } catch (const std::system_error &error) {
        throw CommError("name lookup of " + host + ": " + error.what());
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&lookup] { return lookup->finished; }))
        throw CommError("name lookup of " + host + ": no answer in time");
    // On Windows getaddrinfo() returns Winsock error numbers, so windowsMessage() can word them
    // like the others.
    if (lookup->status != 0)
        throw CommError("name lookup of " + host + ": " + windowsMessage(lookup->status));
    return lookup;
}

// Connects one address without blocking; the error number, 0 on success.
int connectOne(SOCKET handle, const addrinfo &address, Clock::time_point deadline)
{
    if (::connect(handle, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
        return 0;
    const int error = ::WSAGetLastError();
    // Winsock reports a connection under way as WSAEWOULDBLOCK, not as the "in progress" error
    // POSIX uses.
    if (error != WSAEWOULDBLOCK)
        return error;
    WSAPOLLFD ready {handle, POLLWRNORM, 0};
    const int polled = ::WSAPoll(&ready, 1, millisecondsUntil(deadline));
    if (polled == 0)
        return WSAETIMEDOUT;
    int result = 0;
    int size = sizeof result;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&result), &size) != 0)
        return ::WSAGetLastError();
    // The poll can flag a failure while SO_ERROR reads 0; without this case the caller would take
    // the dead socket as connected.
    if (result == 0 && (ready.revents & (POLLERR | POLLHUP)))
        return WSAECONNREFUSED;
    return result;
}

// handle_ is a signed integer so that the header needs no Winsock types. INVALID_SOCKET has all
// bits set and so corresponds to -1, the value of CLOSED.
SOCKET handleOf(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

} // namespace

NetSocket::~NetSocket()
{
    close();
}

// Taking the handle and leaving CLOSED behind keeps one owner for each socket.
NetSocket::NetSocket(NetSocket &&other) noexcept
    : handle_(std::exchange(other.handle_, CLOSED))
{ }

NetSocket &NetSocket::operator=(NetSocket &&other) noexcept
{
    if (this != &other) {
        // The connection held so far is closed first; overwriting its handle would leak it.
        close();
        handle_ = std::exchange(other.handle_, CLOSED);
    }
    return *this;
}

void NetSocket::connect(const std::string &host, const std::string &port,
                        Clock::time_point deadline)
{
    close();
    // Has to come before the lookup, as getaddrinfo() on Windows needs Winsock started.
    startWinsock();
    const auto lookup = lookUp(host, port, deadline);
    int error = WSAEHOSTUNREACH;
    for (const addrinfo *address = lookup->found; address; address = address->ai_next) {
        // The flag keeps child processes from inheriting the socket, which would hold the
        // connection open after this program closed it.
        const SOCKET handle
            = ::WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr,
                           0, WSA_FLAG_NO_HANDLE_INHERIT);
        if (handle == INVALID_SOCKET) {
            error = ::WSAGetLastError();
            continue;
        }
        // Sockets start out blocking; without this, connect() and recv() could wait past the
        // deadline.
        u_long nonBlocking = 1;
        ::ioctlsocket(handle, FIONBIO, &nonBlocking);
        error = connectOne(handle, *address, deadline);
        if (error == 0) {
            // One command byte is one segment, sent at once.
            const BOOL on = TRUE;
            ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
                         sizeof on);
            handle_ = static_cast<std::intptr_t>(handle);
            return;
        }
        ::closesocket(handle);
        // Further addresses are tried only while time is left; otherwise the error of the last
        // attempt is thrown.
        if (Clock::now() >= deadline)
            break;
    }
    fail("connect", windowsMessage(error));
}

void NetSocket::send(std::string_view bytes, Clock::time_point deadline)
{
    const SOCKET handle = handleOf(handle_);
    while (!bytes.empty()) {
        const int sent = ::send(handle, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        // Read before any other Winsock call, since the next one may replace the error number.
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK && error != WSAEINTR)
            fail("send", windowsMessage(error));
        // The system's buffer is full: wait until it takes data again, then send the rest of the
        // view.
        WSAPOLLFD ready {handle, POLLWRNORM, 0};
        const int left = millisecondsUntil(deadline);
        if (left == 0 || ::WSAPoll(&ready, 1, left) == 0)
            fail("send", "the server takes no more data");
    }
}

std::string NetSocket::receive(Clock::time_point deadline)
{
    const SOCKET handle = handleOf(handle_);
    WSAPOLLFD ready {handle, POLLRDNORM, 0};
    // A timeout and a failing poll both give an empty string; an error on the connection itself
    // wakes the poll and is reported by recv().
    if (::WSAPoll(&ready, 1, millisecondsUntil(deadline)) <= 0)
        return {};
    char buffer[4096];
    const int count = ::recv(handle, buffer, sizeof buffer, 0);
    if (count == 0)
        fail("receive", "the server closed the connection");
    if (count < 0) {
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEINTR)
            return {};
        fail("receive", windowsMessage(error));
    }
    return std::string(buffer, static_cast<size_t>(count));
}

// Windows does not tell how much of what was sent the server acknowledged;
// a connection that died shows at the next send or receive instead.
void NetSocket::waitAcknowledged(Clock::time_point, size_t)
{
    // What can be checked here is an error already pending, such as a reset; the deadline plays no
    // part and the call does not wait.
    failOnPendingError("send");
}

void NetSocket::finish(Clock::time_point deadline)
{
    const SOCKET handle = handleOf(handle_);
    // Only the sending side is shut, so the loop below can still read until the server closes its
    // end.
    if (::shutdown(handle, SD_SEND) != 0) { // no longer connected: its reset was read meanwhile
        const int error = ::WSAGetLastError();
        fail("close", windowsMessage(error == WSAENOTCONN ? WSAECONNRESET : error));
    }
    for (size_t dropped = 0; dropped < MOST_READ_AT_END;) {
        WSAPOLLFD ready {handle, POLLRDNORM, 0};
        if (::WSAPoll(&ready, 1, millisecondsUntil(deadline)) <= 0)
            break; // it keeps its end open: nothing more to learn from it
        char buffer[4096];
        const int count = ::recv(handle, buffer, sizeof buffer, 0);
        if (count == 0)
            break;
        if (count < 0) {
            const int error = ::WSAGetLastError();
            if (error != WSAEWOULDBLOCK && error != WSAEINTR)
                fail("close", windowsMessage(error));
            // Goes back to the poll without adding the negative count to `dropped`.
            continue;
        }
        dropped += static_cast<size_t>(count);
    }
    close();
}

void NetSocket::failOnPendingError(const std::string &step)
{
    int error = 0;
    int size = sizeof error;
    // Winsock takes the option's buffer as char *, hence the cast; the value written is an int.
    if (::getsockopt(handleOf(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                     &size)
            == 0
        && error != 0)
        fail(step, windowsMessage(error));
}

void NetSocket::close() noexcept
{
    if (handle_ == CLOSED)
        return;
    ::closesocket(handleOf(handle_));
    // The destructor calls close() too, so the handle is forgotten here to be closed only once.
    handle_ = CLOSED;
}

void NetSocket::fail(const std::string &step, const std::string &reason)
{
    close();
    throw CommError(step + ": " + reason);
}

} // namespace zephra
