/*
 * Creates a pseudo-terminal and hands out what is written to its device side. By default the
 * caller's own thread polls the controlling side; after readContinuously() a reader thread gathers
 * the bytes in a buffer shared under a mutex, and read() takes them from there. A pipe ends that
 * thread before the descriptor is closed. Two free functions inspect open descriptors and a
 * terminal's exclusive flag.
 */
#include "support/pty.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zephra::test {

Pty::Pty()
{
    int device = -1;
    char name[256] = {};
    if (::openpty(&controller_, &device, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    device_ = name;
    ::close(device); // the program under test opens its own
    ::fcntl(controller_, F_SETFL, ::fcntl(controller_, F_GETFL) | O_NONBLOCK);
    ::fcntl(controller_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty()
{
    closeController();
}

void Pty::closeController()
{
    stopReading();
    if (controller_ >= 0)
        ::close(controller_);
    // Makes a later call, such as the destructor's, skip the close.
    controller_ = -1;
}

std::vector<unsigned char> Pty::read(size_t count, std::chrono::milliseconds timeout)
{
    return reader_.joinable() ? takeArrived(count, timeout) : readDirectly(count, timeout);
}

void Pty::readContinuously()
{
    if (reader_.joinable() || controller_ < 0)
        return;
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    reader_ = std::thread([this] { takeIn(); });
}

// Waits until `count` bytes have come or the timeout ran out; hands out all
// that came, which may be more.
std::vector<unsigned char> Pty::takeArrived(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // A timeout is no error: whatever has come by then is handed out, possibly nothing.
    arrival_.wait_for(lock, timeout, [this, count] { return arrived_.size() >= count; });
    return std::exchange(arrived_, {});
}

void Pty::takeIn()
{
    for (;;) {
        pollfd ready[2] = {{controller_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // After EINTR both revents are still 0, so the round falls through to the short wait below
        // and polls again.
        if (::poll(ready, 2, -1) < 0 && errno != EINTR)
            return;
        // Checked before the data, so bytes still pending at a stop are not taken in.
        if (ready[1].revents != 0)
            return;
        unsigned char buffer[4096];
        const ssize_t got
            = (ready[0].revents & POLLIN) != 0 ? ::read(controller_, buffer, sizeof buffer) : 0;
        if (got > 0) {
            const std::lock_guard lock(mutex_);
            arrived_.insert(arrived_.end(), buffer, buffer + got);
            arrival_.notify_all();
            continue;
        }
        // While nobody holds the device side the controlling side reports a
        // hang-up at once: look again in a millisecond, or stop.
        pollfd stop {stopPipe_[0], POLLIN, 0};
        if (::poll(&stop, 1, 1) > 0)
            return;
    }
}

void Pty::stopReading()
{
    if (!reader_.joinable())
        return;
    const char stop = 0;
    (void)!::write(stopPipe_[1], &stop, 1);
    // The thread polls the pipe until it returns, so the join comes before the closes.
    reader_.join();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
}

std::vector<unsigned char> Pty::readDirectly(size_t count, std::chrono::milliseconds timeout)
{
    std::vector<unsigned char> bytes;
    // One deadline covers all rounds: bytes that trickle in do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as run out.
        if (left.count() <= 0)
            break;
        pollfd pfd {controller_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
        unsigned char buffer[4096];
        const ssize_t got = ::read(controller_, buffer, sizeof buffer);
        if (got > 0) {
            // Keeps the whole chunk: with count 5 and 8 bytes waiting, all 8 are returned.
            bytes.insert(bytes.end(), buffer, buffer + got);
        } else if (got < 0 && errno == EIO) {
            // Nobody holds the device side and nothing is pending: wait a bit.
            ::usleep(1000);
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return bytes;
}

std::vector<unsigned char> Pty::drain(std::chrono::milliseconds quiet)
{
    // No buffer reaches SIZE_MAX bytes, so the wait runs its full time even while bytes arrive,
    // unless polling or reading fails.
    return read(SIZE_MAX, quiet);
}

termios Pty::lineSettings() const
{
    termios settings {};
    ::tcgetattr(controller_, &settings);
    return settings;
}

int openDescriptorsOf(const std::string &path)
{
    namespace fs = std::filesystem;
    int count = 0;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        // Descriptors that are not files read as names like "pipe:[123]" and do not match.
        if (!error && target == path)
            ++count;
    }
    return count;
}

bool isExclusive(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // An exclusive terminal refuses an unprivileged open with EBUSY, which already answers the
    // question; a privileged process gets in and has to ask for the flag.
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return exclusive != 0;
}

} // namespace zephra::test
