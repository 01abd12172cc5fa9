#include "network/net_link.h"

#include "line/comm_error.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace zephra {
namespace {

bool sameAddress(const NetAddress &a, const NetAddress &b)
{
    return a.protocol == b.protocol && a.host == b.host && a.port == b.port;
}

} // namespace

NetLink::~NetLink()
{
    std::optional<Connection> kept;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        kept = std::move(kept_);
        kept_.reset();
    }
    changed_.notify_all();
    if (closer_.joinable())
        closer_.join();
    endQuietly(kept);
}

void NetLink::open(const NetAddress &address, const LineSettings &line,
                   std::chrono::milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    active_ = takeKept(address, line, deadline);
    if (active_)
        return;
    active_.emplace(Connection {address, line, {}, {}, bound, {}});
    try {
        connect(*active_, deadline);
        if (address.protocol == NetAddress::Protocol::Rfc2217)
            setUp(*active_, deadline);
    } catch (const CommError &error) {
        fail("open", error.what());
    }
}

// The kept connection, when it serves this address and line and the server
// has not closed it meanwhile (what it sent is read and answered). One for
// another address or line ends first.
std::optional<NetLink::Connection>
NetLink::takeKept(const NetAddress &address, const LineSettings &line, Clock::time_point deadline)
{
    std::optional<Connection> kept;
    std::optional<Connection> other;
    {
        const std::lock_guard lock(mutex_);
        if (kept_ && Clock::now() < keptUntil_ && sameAddress(kept_->address, address)
            && kept_->line == line)
            kept = std::move(kept_);
        else
            other = std::move(kept_);
        kept_.reset();
    }
    changed_.notify_all();
    endQuietly(other);
    if (!kept)
        return std::nullopt;
    try {
        drain(*kept, deadline);
    } catch (const CommError &) {
        return std::nullopt; // closed by the server: connect again
    }
    kept->address = address;
    return kept;
}

void NetLink::connect(Connection &connection, Clock::time_point deadline)
{
    connection.socket.connect(connection.address.host, connection.address.port, deadline);
}

// Negotiates and sets the line through the Telnet session's phases,
// reading and answering the server until it is ready. Throws the session's
// reason once it failed, at the deadline, or once MOST_READ_WHILE_WAITING
// bytes came without it getting ready.
void NetLink::setUp(Connection &connection, Clock::time_point deadline)
{
    using Phase = rfc2217::Session::Phase;
    const rfc2217::Session &session = connection.session;
    connection.socket.send(connection.session.open(connection.line), deadline);
    size_t read = 0;
    while (session.phase() != Phase::Ready) {
        if (session.phase() == Phase::Failed || Clock::now() >= deadline)
            throw CommError(session.whyNotReady());
        const size_t came = exchange(connection, deadline);
        if (came == 0 && session.phase() != Phase::Failed)
            throw CommError(session.whyNotReady());
        read += came;
        if (read > MOST_READ_WHILE_WAITING)
            throw CommError(session.whyNotReady() + " (it sent " + std::to_string(read)
                            + " bytes of other things meanwhile)");
    }
}

void NetLink::drain(Connection &connection, Clock::time_point deadline)
{
    size_t read = 0;
    while (read < MOST_READ_WHILE_WAITING && Clock::now() < deadline) {
        const size_t came = exchange(connection, Clock::time_point {});
        if (came == 0)
            return;
        read += came;
    }
}

size_t NetLink::exchange(Connection &connection, Clock::time_point deadline)
{
    std::string received;
    try {
        received = connection.socket.receive(deadline);
    } catch (const CommError &error) {
        const std::string said = connection.session.serverText();
        throw CommError(error.what() + (said.empty() ? "" : " (it said \"" + said + "\")"));
    }
    if (received.empty())
        return 0;
    if (connection.address.protocol == NetAddress::Protocol::Rfc2217) {
        const std::string answer = connection.session.receive(received);
        if (!answer.empty())
            connection.socket.send(answer, deadline);
    }
    return received.size();
}

void NetLink::output(const std::string &bytes, Clock::time_point deadline, bool alone)
{
    Connection &connection = *active_;
    try {
        const bool telnet = connection.address.protocol == NetAddress::Protocol::Rfc2217;
        const auto character = characterTime(connection.line);
        std::this_thread::sleep_until(std::min(connection.lineFreeAt - character, deadline));
        // The server's acknowledgement comes a moment after a send: waiting
        // for it here would put that moment on every character of a hold.
        connection.socket.waitAcknowledged(deadline, MOST_UNACKNOWLEDGED);
        const auto handed = Clock::now();
        connection.socket.send(telnet ? connection.session.escape(bytes) : bytes, deadline);
        connection.lineFreeAt
            = std::max(connection.lineFreeAt, handed) + character * static_cast<int>(bytes.size());
        if (alone)
            connection.socket.waitAcknowledged(deadline);
        drain(connection, deadline);
    } catch (const CommError &error) {
        fail("write to", error.what());
    }
}

void NetLink::release() noexcept
{
    if (!active_)
        return;
    std::optional<Connection> unkept;
    {
        const std::lock_guard lock(mutex_);
        kept_ = std::move(active_);
        keptUntil_ = Clock::now() + KEEP_FOR;
        try {
            if (!closer_.joinable())
                closer_ = std::thread([this] { closeWhenIdle(); });
        } catch (const std::system_error &) {
            unkept = std::move(kept_); // no thread to end it later: end it now
            kept_.reset();
        }
    }
    active_.reset();
    changed_.notify_all();
    endQuietly(unkept);
}

void NetLink::finish(std::chrono::milliseconds bound)
{
    std::optional<Connection> kept;
    {
        const std::lock_guard lock(mutex_);
        kept = std::move(kept_);
        kept_.reset();
    }
    changed_.notify_all();
    if (!kept)
        return;
    try {
        end(*kept, Clock::now() + bound);
    } catch (const CommError &error) {
        throw CommError(kept->address.text, "write to", error.what());
    }
}

void NetLink::end(Connection &connection, Clock::time_point deadline)
{
    connection.socket.waitAcknowledged(deadline);
    std::this_thread::sleep_until(std::min(connection.lineFreeAt + SERVER_MARGIN, deadline));
    connection.socket.finish(deadline);
}

void NetLink::endQuietly(std::optional<Connection> &connection) noexcept
{
    if (!connection)
        return;
    try {
        end(*connection, Clock::now() + connection->bound);
    } catch (const CommError &) {
        // Nobody is left to tell: the command that sent reported success
        // long ago, and the socket is closed either way.
    }
    connection.reset();
}

// The closer: sleeps until the kept connection's time is up (or a newer
// release moved it), then ends it, unlocked meanwhile.
void NetLink::closeWhenIdle()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!kept_) {
            changed_.wait(lock);
            continue;
        }
        if (changed_.wait_until(lock, keptUntil_) == std::cv_status::timeout && kept_
            && Clock::now() >= keptUntil_) {
            std::optional<Connection> expired = std::move(kept_);
            kept_.reset();
            lock.unlock();
            endQuietly(expired);
            lock.lock();
        }
    }
}

void NetLink::fail(const std::string &step, const std::string &reason)
{
    const std::string address = active_ ? active_->address.text : std::string();
    active_.reset();
    throw CommError(address, step, reason);
}

} // namespace zephra
