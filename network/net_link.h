#pragma once

#include "line/line_settings.h"
#include "network/net_address.h"
#include "network/net_socket.h"
#include "network/rfc2217.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zephra {

// The serial layer's way to a port on a device server: one command is
// open (connect, and over RFC 2217 negotiate and set the line), output,
// release. A held arrow or a quick series of clicks would connect hundreds
// of times a second, so a released connection is kept for KEEP_FOR and
// taken up again by the next open of the same address; then it is closed,
// by the next open or, while the program is idle, by a thread that sleeps
// until then. Device servers serve one client at a time: the server is free
// again within KEEP_FOR of the last command. A failure closes the
// connection at once.
//
// A server that takes the bytes has not yet put them on its line: one that
// sees its client go drops what it still holds. So a connection ends only
// once the line has had the time to send all that was given, and
// SERVER_MARGIN more for the server's own work; then in the orderly way
// (NetSocket::finish), all within the bound.
class NetLink
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto KEEP_FOR = std::chrono::milliseconds(500);
    static constexpr auto SERVER_MARGIN = std::chrono::milliseconds(100);
    // The most read from the server in one wait: a server that talks on
    // holds no call up, and the bound is checked in between.
    static constexpr size_t MOST_READ_WHILE_WAITING = 64 * 1024;
    // The most the server may leave unacknowledged when the next bytes go:
    // its acknowledgement waits until it is given the processor, which on a
    // busy machine is later than the next character is due.
    static constexpr size_t MOST_UNACKNOWLEDGED = 16;

    NetLink() = default;
    ~NetLink();
    NetLink(const NetLink &) = delete;
    NetLink &operator=(const NetLink &) = delete;

    bool isOpen() const { return active_.has_value(); }
    // Connects (or takes up the kept connection) and sets the line, all
    // within `bound`; throws CommError naming the address.
    void open(const NetAddress &address, const LineSettings &line, std::chrono::milliseconds bound);
    // Sends the bytes; throws CommError naming the address. A send first
    // waits until the server acknowledged all but MOST_UNACKNOWLEDGED bytes
    // of what went before, and until at most one character time of it is
    // still to go out on the line (which sends one character after the
    // other): the caller's schedule sets the pace, and nothing outpaces
    // the line. The end of the connection waits for all of it. A command
    // on its own (`alone`: no run of commands holds the line) also waits for
    // its own acknowledgement, so a server that takes nothing is reported
    // with the command that met it.
    void output(const std::string &bytes, Clock::time_point deadline, bool alone);
    // Ends the command, keeping the connection for the next one.
    void release() noexcept;
    // Ends the kept connection now, as described above, within `bound`;
    // throws CommError naming the address when the server reset it.
    void finish(std::chrono::milliseconds bound);

private:
    struct Connection
    {
        NetAddress address;
        LineSettings line;
        NetSocket socket;
        rfc2217::Session session;
        std::chrono::milliseconds bound {}; // of each command, and of the end
        Clock::time_point lineFreeAt {}; // when the server's line sent all we gave it
    };

    std::optional<Connection> takeKept(const NetAddress &address, const LineSettings &line,
                                       Clock::time_point deadline);
    void connect(Connection &connection, Clock::time_point deadline);
    void setUp(Connection &connection, Clock::time_point deadline);
    // Reads and answers what the server sent meanwhile, not waiting for
    // more: at most MOST_READ_WHILE_WAITING bytes and not past the deadline.
    void drain(Connection &connection, Clock::time_point deadline);
    // Reads what the server sent and answers it; waits until the deadline
    // for something to arrive. How many bytes came.
    size_t exchange(Connection &connection, Clock::time_point deadline);
    // Ends the connection as the class comment says; throws CommError.
    static void end(Connection &connection, Clock::time_point deadline);
    static void endQuietly(std::optional<Connection> &connection) noexcept;
    // Closes the connection and throws CommError(address, step, reason).
    [[noreturn]] void fail(const std::string &step, const std::string &reason);
    void closeWhenIdle();

    std::optional<Connection> active_;

    std::mutex mutex_; // guards what follows, shared with the closer
    std::condition_variable changed_;
    std::optional<Connection> kept_;
    Clock::time_point keptUntil_ {};
    bool stopping_ = false;
    std::thread closer_;
};

} // namespace zephra
