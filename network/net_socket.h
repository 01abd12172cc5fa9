#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zephra {

// One TCP connection to a device server, with every wait bounded by a
// deadline. The system calls are each platform's own (socket_calls.h);
// failures throw CommError with the step and the system's reason, and leave
// the socket closed.
class NetSocket
{
public:
    using Clock = std::chrono::steady_clock;

    NetSocket() = default;
    ~NetSocket();
    NetSocket(const NetSocket &) = delete;
    NetSocket &operator=(const NetSocket &) = delete;
    NetSocket(NetSocket &&other) noexcept;
    NetSocket &operator=(NetSocket &&other) noexcept;

    // Looks the host up and connects to the first of its addresses that
    // answers, by the deadline.
    void connect(const std::string &host, const std::string &port, Clock::time_point deadline);
    bool isOpen() const { return handle_ != CLOSED; }

    // Hands all the bytes to the system by the deadline.
    void send(std::string_view bytes, Clock::time_point deadline);
    // What has arrived, waiting for the first byte until the deadline (not
    // at all for a deadline that has passed); empty when nothing came.
    // Throws when the server closed the connection.
    std::string receive(Clock::time_point deadline);
    // Returns once the server acknowledged all that was sent but at most
    // `unacknowledged` bytes, where the system tells (Linux); throws at
    // once when the server reset the connection, and past the deadline.
    void waitAcknowledged(Clock::time_point deadline, size_t unacknowledged = 0);
    // Ends the connection the orderly way: tells the server that nothing
    // more comes (a shutdown for writing), then reads and drops what it
    // still sends until it closes its end too, or the deadline passes, or
    // MOST_READ_AT_END bytes came (a server that talks on is not waited
    // for). Throws when it reset the connection; closed either way.
    void finish(Clock::time_point deadline);

    void close() noexcept;

    static constexpr size_t MOST_READ_AT_END = 64 * 1024;

private:
    static constexpr std::intptr_t CLOSED = -1;
    [[noreturn]] void fail(const std::string &step, const std::string &reason);
    // Throws (closed) when the system holds an error for the connection.
    void failOnPendingError(const std::string &step);

    std::intptr_t handle_ = CLOSED; // the system's socket
};

} // namespace zephra
