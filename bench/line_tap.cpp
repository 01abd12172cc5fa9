/*
 * Empties the controlling side of a pseudo-terminal on a background thread, which counts the bytes
 * and stamps the arrival of one watched byte. The measuring thread and the reader share only
 * atomics: watch() arms a code, drain() disarms it and publishes the time, and arrivalOf() polls
 * for that time. Call watch() before sending the byte, or its arrival can go by unnoticed.
 */
#include "line_tap.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace zephra::bench {

LineTap::LineTap()
{
    // The tap keeps its own descriptor of the device side: without it the
    // controlling side reports a hang-up between commands, and the reader
    // would spin instead of sleeping in poll(). Both the program and the
    // plain POSIX reference meet the same terminal in the same state.
    device_side_ = ::open(pty_.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device_side_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("line tap: ") + std::strerror(errno));
    // Started last, because drain() uses the wake pipe at once.
    reader_ = std::thread([this] { drain(); });
}

LineTap::~LineTap()
{
    // The byte makes wake_[0] readable, which ends a poll() that has no timeout. The join comes
    // before the closing, so the reader never polls a closed descriptor.
    const char stop = 0;
    (void)!::write(wake_[1], &stop, 1);
    reader_.join();
    for (int fd : {device_side_, wake_[0], wake_[1]})
        ::close(fd);
}

std::chrono::nanoseconds LineTap::readerCpuTime() const
{
    clockid_t clock {};
    timespec used {};
    if (::pthread_getcpuclockid(const_cast<std::thread &>(reader_).native_handle(), &clock) != 0
        || ::clock_gettime(clock, &used) != 0)
        return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

void LineTap::watch(uint8_t code)
{
    arrival_.store(0, std::memory_order_release);
    watched_.store(code, std::memory_order_release);
}

Clock::time_point LineTap::arrivalOf(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const int64_t at = arrival_.load(std::memory_order_acquire);
        // Zero stands for no arrival yet.
        if (at != 0)
            return Clock::time_point(Clock::duration(at));
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return {};
}

void LineTap::drain()
{
    unsigned char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{pty_.controller(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        const ssize_t got = ::read(pty_.controller(), buffer, sizeof buffer);
        if (got <= 0)
            continue;
        // Stamped straight after the read, so the search below does not add to the measured time.
        const auto now = Clock::now().time_since_epoch().count();
        const int watched = watched_.load(std::memory_order_acquire);
        if (watched >= 0 && std::memchr(buffer, watched, static_cast<size_t>(got)) != nullptr) {
            // Disarmed before the time is published: a caller that sees the time may call watch()
            // at once, and a later store of -1 would wipe out its new code.
            watched_.store(-1, std::memory_order_release);
            arrival_.store(now, std::memory_order_release);
        }
        bytes_.fetch_add(static_cast<uint64_t>(got), std::memory_order_acq_rel);
    }
}

} // namespace zephra::bench
