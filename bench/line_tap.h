#pragma once

#include "support/pty.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace zephra::bench {

using Clock = std::chrono::steady_clock;

// The tests' pseudo-terminal standing in for the serial line. A reader thread drains
// the controlling side as bytes arrive, so the line never fills, counts them,
// and notes when a watched byte arrives.
class LineTap
{
public:
    LineTap();
    ~LineTap();
    LineTap(const LineTap &) = delete;
    LineTap &operator=(const LineTap &) = delete;

    const std::string &devicePath() const { return pty_.devicePath(); }
    uint64_t bytesSeen() const { return bytes_.load(std::memory_order_acquire); }
    // CPU time the reader thread has used.
    std::chrono::nanoseconds readerCpuTime() const;

    // Watches for the next arrival of `code`; arrivalOf() then waits for it.
    void watch(uint8_t code);
    // When the watched byte arrived; Clock::time_point{} when it did not in time.
    Clock::time_point arrivalOf(std::chrono::milliseconds timeout);

private:
    void drain();

    test::Pty pty_;
    int device_side_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<uint64_t> bytes_ {0};
    std::atomic<int> watched_ {-1};
    std::atomic<int64_t> arrival_ {0};
    std::thread reader_;
};

} // namespace zephra::bench
