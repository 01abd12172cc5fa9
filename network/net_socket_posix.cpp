/*
 * Carries a TCP connection over non-blocking POSIX sockets; waiting happens in poll() or, for the
 * name lookup, on a condition variable, with the caller's deadline as the limit. connect()
 * resolves the host, tries its addresses in turn and stores the descriptor in handle_, which the
 * sending and receiving calls then work on, so it has to come first. Socket errors go through
 * fail(), which closes the socket before it throws. A failed lookup throws directly, at a point
 * where connect() has already closed the old socket.
 */
#include "network/net_socket.h"

#include "line/comm_error.h"
#include "platform/deadline.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#    include <linux/sockios.h>
#endif

namespace zephra {
namespace {

using Clock = NetSocket::Clock;

// getaddrinfo() has no time limit: it runs on a thread of its own, and a
// lookup still going at the deadline is left to finish on its own.
struct Lookup
{
    // Guards the fields below, which the lookup thread writes and the waiting caller reads.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    addrinfo *found = nullptr;

    // Runs when the last shared_ptr goes. After a timeout the lookup thread still holds one, so a
    // late address list is freed as well.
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
    // Host and port are copied and the Lookup is shared, because the thread may outlive this call
    // and the caller's strings.
    const auto find = [lookup, host, port] {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        // The slow call fills a local, and the mutex is taken only afterwards. Held during
        // getaddrinfo() it would keep wait_until() from returning at the deadline, since that has
        // to take the mutex again first.
        addrinfo *found = nullptr;
        const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        const std::lock_guard lock(lookup->mutex);
        lookup->status = status;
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
    // The flag covers a lookup that ends before the wait begins, whose notification nobody hears,
    // and wake-ups without a cause.
    if (!lookup->done.wait_until(lock, deadline, [&lookup] { return lookup->finished; }))
        throw CommError("name lookup of " + host + ": no answer in time");
    if (lookup->status != 0)
        throw CommError("name lookup of " + host + ": "
                        + (lookup->status == EAI_SYSTEM ? std::strerror(errno)
                                                        : ::gai_strerror(lookup->status)));
    // The address list lives as long as the Lookup, so the caller has to hold this pointer while
    // it walks the list.
    return lookup;
}

// Connects one address without blocking; the error number, 0 on success.
int connectOne(int fd, const addrinfo &address, Clock::time_point deadline)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    // The attempt goes on in the background; the socket turns writable once it has succeeded or
    // failed.
    pollfd ready {fd, POLLOUT, 0};
    int polled = 0;
    // A signal can end poll() early; the next round then waits only for what is left until the
    // deadline.
    do {
        polled = ::poll(&ready, 1, millisecondsUntil(deadline));
    } while (polled < 0 && errno == EINTR);
    if (polled == 0)
        return ETIMEDOUT;
    // Writable does not mean connected: SO_ERROR holds the outcome, 0 or for example ECONNREFUSED.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return errno;
    return error;
}

} // namespace

NetSocket::~NetSocket()
{
    close();
}

// The source is left CLOSED, so its destructor does not close the socket that was handed over.
NetSocket::NetSocket(NetSocket &&other) noexcept
    : handle_(std::exchange(other.handle_, CLOSED))
{ }

NetSocket &NetSocket::operator=(NetSocket &&other) noexcept
{
    // Without this test, assigning a socket to itself would close the very connection it should
    // keep.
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
    const auto lookup = lookUp(host, port, deadline);
    // Thrown only if there is no address to try; each attempt below replaces it, so the last
    // failure is the one reported.
    int error = EHOSTUNREACH;
    for (const addrinfo *address = lookup->found; address; address = address->ai_next) {
        const int fd
            = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       address->ai_protocol);
        // A socket can fail for one address family alone, such as IPv6 on a system without it, so
        // the next address still gets its turn.
        if (fd < 0) {
            error = errno;
            continue;
        }
        // Each attempt may use all the time that is left, so a silent first address can leave none
        // for those after it.
        error = connectOne(fd, *address, deadline);
        if (error == 0) {
            // One command byte is one segment, sent at once.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            handle_ = fd;
            return;
        }
        ::close(fd);
        if (Clock::now() >= deadline)
            break;
    }
    fail("connect", std::strerror(error));
}

void NetSocket::send(std::string_view bytes, Clock::time_point deadline)
{
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        // The system may take only a part: when it takes 4 of 10 bytes, the view moves on to the
        // other 6. MSG_NOSIGNAL makes a broken connection an EPIPE error here; the SIGPIPE signal
        // would by default end the program.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            fail("send", std::strerror(errno));
        // Reached when the send buffer is full or a signal came. The deadline is looked at only
        // here, so bytes the system takes at once go out even when it has passed.
        pollfd ready {fd, POLLOUT, 0};
        const int left = millisecondsUntil(deadline);
        if (left == 0 || ::poll(&ready, 1, left) == 0)
            fail("send", "the server takes no more data");
    }
}

std::string NetSocket::receive(Clock::time_point deadline)
{
    const int fd = static_cast<int>(handle_);
    pollfd ready {fd, POLLIN, 0};
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, millisecondsUntil(deadline));
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0)
        return {};
    char buffer[4096];
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count == 0)
        fail("receive", "the server closed the connection");
    if (count < 0) {
        // poll() can report data that recv() then does not find; that counts as nothing received,
        // not as an error.
        if (errno == EAGAIN || errno == EINTR)
            return {};
        fail("receive", std::strerror(errno));
    }
    return std::string(buffer, static_cast<size_t>(count));
}

void NetSocket::waitAcknowledged(Clock::time_point deadline, size_t unacknowledged)
{
#ifdef SIOCOUTQ
    // The system does not signal the server's acknowledgement: look again
    // each millisecond (over loopback it is there at the first look). A
    // reset meanwhile wakes the wait and ends it with its reason.
    constexpr int LOOK_AGAIN_MS = 1;
    const int fd = static_cast<int>(handle_);
    for (;;) {
        failOnPendingError("send");
        int waiting = 0;
        // SIOCOUTQ gives the bytes in the send queue that are not acknowledged yet. With
        // `unacknowledged` at 1, a count of 5 keeps the loop going and a count of 1 ends it. A
        // failing ioctl() ends the wait without an error.
        if (::ioctl(fd, SIOCOUTQ, &waiting) != 0 || static_cast<size_t>(waiting) <= unacknowledged)
            return;
        if (Clock::now() >= deadline)
            fail("send", "the server acknowledged nothing in time");
        pollfd broken {fd, 0, 0}; // errors and hang-ups only
        ::poll(&broken, 1, LOOK_AGAIN_MS);
    }
#else
    (void)deadline;
    (void)unacknowledged;
#endif
}

void NetSocket::finish(Clock::time_point deadline)
{
    const int fd = static_cast<int>(handle_);
    if (::shutdown(fd, SHUT_WR) != 0) // no longer connected: its reset was read meanwhile
        fail("close", std::strerror(errno == ENOTCONN ? ECONNRESET : errno));
    // With a buffer of 4096 bytes, 16 full reads reach the limit of 65536.
    for (size_t dropped = 0; dropped < MOST_READ_AT_END;) {
        pollfd ready {fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break; // it keeps its end open: nothing more to learn from it
        char buffer[4096];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count == 0)
            break;
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            fail("close", std::strerror(errno));
        // A read without data gives -1, which as a size_t is the largest value: added to 0 it
        // would end the loop at once.
        dropped += static_cast<size_t>(std::max<ssize_t>(count, 0));
    }
    close();
}

void NetSocket::failOnPendingError(const std::string &step)
{
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so the error has to be reported now; a second look would
    // find 0.
    if (::getsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_ERROR, &error, &size) == 0
        && error != 0)
        fail(step, std::strerror(error));
}

void NetSocket::close() noexcept
{
    if (handle_ == CLOSED)
        return;
    ::close(static_cast<int>(handle_));
    // Makes a further close() do nothing. The system reuses descriptor numbers, so closing the old
    // one twice could hit another file.
    handle_ = CLOSED;
}

void NetSocket::fail(const std::string &step, const std::string &reason)
{
    // The reason was turned into text before this call, so it does not matter if closing changes
    // errno.
    close();
    throw CommError(step + ": " + reason);
}

} // namespace zephra
