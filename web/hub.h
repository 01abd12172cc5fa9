#pragma once

// Where the browsers meet the panel's session: every connected page is a
// client of the hub, which checks each request against the client's role
// and the line's owner, passes it to the session, drives a hold's schedule
// and its lease with the server's timers, and tells every page what to
// show. Everything runs on the server's one I/O thread.

#include "web/lease.h"
#include "web/logins.h"
#include "web/protocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zephra {
class Session;
}

namespace zephra::web {

// A page as the hub sees it: something to send text frames to, and to cut off.
class Client
{
public:
    virtual ~Client() = default;
    // Queues one text frame; a client that cannot keep up drops itself.
    virtual void send(std::shared_ptr<const std::string> text) = 0;
};

class Hub
{
public:
    // `configDir` is the instrument's folder (ZEPHRA.SET, ports.conf).
    Hub(boost::asio::io_context &io, const std::string &configDir);
    ~Hub();
    Hub(const Hub &) = delete;
    Hub &operator=(const Hub &) = delete;

    // A page connected with a valid login: it gets the layout and the status.
    uint64_t join(Client &client, Login login);
    // The page went away: its hold ends at once.
    void leave(uint64_t client);
    // One text frame from the page.
    void receive(uint64_t client, std::string_view text);
    // The server ends (SIGTERM, SIGINT): any hold ends, the closing command
    // goes out and is waited for.
    void close();

    size_t clientCount() const { return clients_.size(); }

private:
    struct Member
    {
        Client *client;
        Login login;
    };
    class View;
    template<typename T> void apply(uint64_t client, const T &request);
    void refuse(uint64_t client, std::string_view reason);
    bool mayPress(uint64_t client);
    void endHold(std::string_view why);
    void armHoldTimers();
    void onLeaseTimer();
    void onDueTimer();
    void changed();
    void broadcastStatus();
    void sendTo(uint64_t client, std::string text);

    boost::asio::io_context &io_;
    std::unique_ptr<View> view_;
    std::unique_ptr<Session> session_;
    std::map<uint64_t, Member> clients_;
    uint64_t nextClient_ = 1;
    uint64_t actor_ = 0; // the client whose request the session is working on
    HoldLease lease_;
    boost::asio::steady_timer leaseTimer_;
    boost::asio::steady_timer dueTimer_;
    std::optional<boost::asio::steady_timer::time_point> dueArmed_; // of the wait running
    bool statusPending_ = false;
    // What every page was told last, and by whose hold: unchanged, nobody
    // is told again (a hold changes the session with every repetition).
    std::optional<Status> lastStatus_;
    uint64_t lastHolder_ = 0;
    bool closed_ = false;
};

} // namespace zephra::web
