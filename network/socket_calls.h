#pragma once

// The system calls under NetSocket, the only part that differs between the
// platforms (socket_calls_posix.cpp, socket_calls_win32.cpp). Error numbers
// are the system's own: errno values, or Winsock's codes on Windows.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#ifdef _WIN32
#    include <winsock2.h>
#    include <ws2tcpip.h>
#else
#    include <netdb.h>
#endif

namespace zephra::sockets {

using Clock = std::chrono::steady_clock;
using Handle = std::intptr_t;
inline constexpr Handle NO_SOCKET = -1;

// The error numbers the shared code names.
extern const int TIMED_OUT;
extern const int HOST_UNREACHABLE;
extern const int NOT_CONNECTED;
extern const int CONNECTION_RESET;

// Starts the network where the system wants that first; throws CommError.
void startUp();
// The error of the socket call that just failed, and the text for one.
int lastError();
std::string errorText(int error);
// The reason a name look-up failed with, from getaddrinfo()'s status; called
// on the look-up's thread at once.
std::string lookupErrorText(int status);
// A failure that only means "not now": try again after a wait.
bool tryAgain(int error);
// A connect() failure that means it goes on in the background.
bool connecting(int error);

// A socket that never blocks and is not inherited by child processes;
// NO_SOCKET on failure (lastError()).
Handle openSocket(const addrinfo &address);
// 0 when connected at once, else -1 (lastError()).
int startConnect(Handle handle, const addrinfo &address);
// Sends each command byte at once, in a segment of its own.
void setNoDelay(Handle handle);
// The result of a connect that the wait reported done: 0 when connected,
// else the error it failed with (or the error of asking).
int connectResult(Handle handle);

// The byte count handed over or received, or -1 (lastError()); 0 from
// receiveSome() when the server closed its end.
std::ptrdiff_t sendSome(Handle handle, const char *bytes, std::size_t size);
std::ptrdiff_t receiveSome(Handle handle, char *buffer, std::size_t size);

// Broken: only an error or hang-up of the connection.
enum class Event { Readable, Writable, Broken };
// Waits until the event (or an error or hang-up) comes or the deadline
// passes, again after an interrupting signal: more than 0 when it came, 0
// past the deadline, -1 when the wait itself failed.
int waitFor(Handle handle, Event event, Clock::time_point deadline);

// The error the system holds for the connection (and so clears); 0 when
// none, or when the system does not tell.
int pendingError(Handle handle);
// The bytes sent but not yet acknowledged by the server, where the system
// tells (Linux).
std::optional<std::size_t> unacknowledged(Handle handle);
// 0 or -1 (lastError()).
int shutdownSending(Handle handle);
void closeSocket(Handle handle) noexcept;

} // namespace zephra::sockets
