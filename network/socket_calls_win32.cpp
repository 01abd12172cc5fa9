#include "network/socket_calls.h"

#include "line/comm_error.h"
#include "platform/deadline.h"
#include "platform/system_message.h"

namespace zephra::sockets {
namespace {

SOCKET socketOf(Handle handle)
{
    return static_cast<SOCKET>(handle);
}

// The error the system holds for the socket (SO_ERROR), which clears it;
// false with the query's own error when that fails.
bool readHeldError(Handle handle, int &error)
{
    error = 0;
    int size = sizeof error;
    if (::getsockopt(socketOf(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                     &size)
        == 0)
        return true;
    error = ::WSAGetLastError();
    return false;
}

} // namespace

const int TIMED_OUT = WSAETIMEDOUT;
const int HOST_UNREACHABLE = WSAEHOSTUNREACH;
const int NOT_CONNECTED = WSAENOTCONN;
const int CONNECTION_RESET = WSAECONNRESET;

// Winsock is started once for the program and never stopped: the program
// ends soon enough.
void startUp()
{
    static const int started = [] {
        WSADATA data {};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw CommError("network: " + windowsMessage(started));
}

int lastError()
{
    return ::WSAGetLastError();
}

std::string errorText(int error)
{
    return windowsMessage(error);
}

std::string lookupErrorText(int status)
{
    return windowsMessage(status);
}

bool tryAgain(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

bool connecting(int error)
{
    return error == WSAEWOULDBLOCK;
}

Handle openSocket(const addrinfo &address)
{
    const SOCKET handle = ::WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol,
                                       nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET)
        return NO_SOCKET;
    u_long nonBlocking = 1;
    ::ioctlsocket(handle, FIONBIO, &nonBlocking);
    return static_cast<Handle>(handle);
}

int startConnect(Handle handle, const addrinfo &address)
{
    return ::connect(socketOf(handle), address.ai_addr, static_cast<int>(address.ai_addrlen));
}

void setNoDelay(Handle handle)
{
    const BOOL on = TRUE;
    ::setsockopt(socketOf(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
                 sizeof on);
}

int connectResult(Handle handle)
{
    int error = 0;
    if (!readHeldError(handle, error) || error != 0)
        return error;
    // A refused connect can show only as an error or hang-up of the socket,
    // with no reason held for it.
    WSAPOLLFD state {socketOf(handle), POLLWRNORM, 0};
    if (::WSAPoll(&state, 1, 0) > 0 && (state.revents & (POLLERR | POLLHUP)))
        return WSAECONNREFUSED;
    return 0;
}

std::ptrdiff_t sendSome(Handle handle, const char *bytes, std::size_t size)
{
    return ::send(socketOf(handle), bytes, static_cast<int>(size), 0);
}

std::ptrdiff_t receiveSome(Handle handle, char *buffer, std::size_t size)
{
    return ::recv(socketOf(handle), buffer, static_cast<int>(size), 0);
}

int waitFor(Handle handle, Event event, Clock::time_point deadline)
{
    const SHORT events = event == Event::Readable ? POLLRDNORM
        : event == Event::Writable                ? POLLWRNORM
                                                  : 0; // errors and hang-ups come anyway
    WSAPOLLFD ready {socketOf(handle), events, 0};
    return ::WSAPoll(&ready, 1, millisecondsUntil(deadline));
}

int pendingError(Handle handle)
{
    int error = 0;
    return readHeldError(handle, error) ? error : 0;
}

// Windows does not tell how much of what was sent the server acknowledged;
// a connection that died shows at the next send or receive instead.
std::optional<std::size_t> unacknowledged(Handle)
{
    return std::nullopt;
}

int shutdownSending(Handle handle)
{
    return ::shutdown(socketOf(handle), SD_SEND);
}

void closeSocket(Handle handle) noexcept
{
    ::closesocket(socketOf(handle));
}

} // namespace zephra::sockets
