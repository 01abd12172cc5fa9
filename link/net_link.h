#pragma once

#include "link/line_settings.h"
#include "link/net_address.h"
#include "link/net_socket.h"
#include "link/rfc2217.h"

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
class NetLink
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto KEEP_FOR = std::chrono::milliseconds(500);

    NetLink() = default;
    ~NetLink();
    NetLink(const NetLink &) = delete;
    NetLink &operator=(const NetLink &) = delete;

    bool isOpen() const { return active_.has_value(); }
    // Connects (or takes up the kept connection) and sets the line, all
    // within `bound`; throws CommError naming the address.
    void open(const NetAddress &address, const LineSettings &line, std::chrono::milliseconds bound);
    // Sends the bytes and returns once the server has them and the line
    // has had the time to send them; throws CommError naming the address.
    void output(const std::string &bytes, Clock::time_point deadline);
    // Ends the command, keeping the connection for the next one.
    void release() noexcept;

private:
    struct Connection
    {
        NetAddress address;
        LineSettings line;
        NetSocket socket;
        rfc2217::Session session;
        Clock::time_point lineFreeAt {}; // when the server's line sent all we gave it
    };

    std::optional<Connection> takeKept(const NetAddress &address, const LineSettings &line);
    void connect(Connection &connection, Clock::time_point deadline);
    void negotiate(Connection &connection, Clock::time_point deadline);
    void setLine(Connection &connection, Clock::time_point deadline);
    // Reads what the server sent and answers it; waits until the deadline
    // for something to arrive. Whether anything came.
    bool exchange(Connection &connection, Clock::time_point deadline);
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
