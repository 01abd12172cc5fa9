/*
 * Puts the socket functions on POSIX calls, with the file descriptor carried inside a Handle. A
 * connection begins with openSocket and startConnect; if connecting() accepts the error, a wait
 * for Writable followed by connectResult settles the outcome, and bytes then go through sendSome
 * and receiveSome. A call that returns -1 leaves its reason in errno, so lastError must be read
 * before another call on the same thread overwrites it.
 */
#include "network/socket_calls.h"

#include "platform/deadline.h"

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#    include <linux/sockios.h>
#endif

namespace zephra::sockets {
namespace {

int fdOf(Handle handle)
{
    return static_cast<int>(handle);
}

// The error the system holds for the socket (SO_ERROR), which clears it;
// false with the query's own error when that fails.
bool readHeldError(Handle handle, int &error)
{
    error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fdOf(handle), SOL_SOCKET, SO_ERROR, &error, &size) == 0)
        return true;
    error = errno;
    return false;
}

} // namespace

const int TIMED_OUT = ETIMEDOUT;
const int HOST_UNREACHABLE = EHOSTUNREACH;
const int NOT_CONNECTED = ENOTCONN;
const int CONNECTION_RESET = ECONNRESET;

void startUp() { }

int lastError()
{
    return errno;
}

std::string errorText(int error)
{
    return std::strerror(error);
}

std::string lookupErrorText(int status)
{
    // EAI_SYSTEM says only that errno holds the reason. As errno belongs to the thread, a call
    // from another thread would read an unrelated value.
    return status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status);
}

bool tryAgain(int error)
{
    return error == EAGAIN || error == EINTR;
}

bool connecting(int error)
{
    return error == EINPROGRESS;
}

Handle openSocket(const addrinfo &address)
{
    return ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
}

int startConnect(Handle handle, const addrinfo &address)
{
    return ::connect(fdOf(handle), address.ai_addr, address.ai_addrlen);
}

void setNoDelay(Handle handle)
{
    const int on = 1;
    ::setsockopt(fdOf(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int connectResult(Handle handle)
{
    int error = 0;
    // The return value can be ignored: error ends up as the held error or the query's own, and
    // either is what the caller gets.
    readHeldError(handle, error);
    return error;
}

std::ptrdiff_t sendSome(Handle handle, const char *bytes, std::size_t size)
{
    // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default.
    return ::send(fdOf(handle), bytes, size, MSG_NOSIGNAL);
}

std::ptrdiff_t receiveSome(Handle handle, char *buffer, std::size_t size)
{
    return ::recv(fdOf(handle), buffer, size, 0);
}

int waitFor(Handle handle, Event event, Clock::time_point deadline)
{
    const short events = event == Event::Readable ? POLLIN
        : event == Event::Writable                ? POLLOUT
                                                  : 0; // errors and hang-ups come anyway
    int polled = 0;
    do {
        pollfd ready {fdOf(handle), events, 0};
        // The time left is worked out again each round, so repeated signals do not restart the
        // full wait.
        polled = ::poll(&ready, 1, millisecondsUntil(deadline));
    } while (polled < 0 && errno == EINTR);
    // A positive result may also mean an error or hang-up, since revents is not passed on; the
    // next call on the socket tells which.
    return polled;
}

int pendingError(Handle handle)
{
    int error = 0;
    // A failed query counts as no error here, unlike in connectResult.
    return readHeldError(handle, error) ? error : 0;
}

std::optional<std::size_t> unacknowledged(Handle handle)
{
#ifdef SIOCOUTQ
    int waiting = 0;
    if (::ioctl(fdOf(handle), SIOCOUTQ, &waiting) == 0)
        return static_cast<std::size_t>(waiting);
#else
    (void)handle;
#endif
    return std::nullopt;
}

int shutdownSending(Handle handle)
{
    return ::shutdown(fdOf(handle), SHUT_WR);
}

void closeSocket(Handle handle) noexcept
{
    ::close(fdOf(handle));
}

} // namespace zephra::sockets
