#include "link/precise_wait.h"

#include <thread>

namespace zephra {
namespace {

// More than a sleeper wakes late, with the system's timer slack, on a loaded
// machine; the clock is read for this last stretch only.
constexpr std::chrono::microseconds LAST_STRETCH {150};

} // namespace

void waitPreciselyUntil(std::chrono::steady_clock::time_point moment)
{
    using Clock = std::chrono::steady_clock;
    if (Clock::now() + LAST_STRETCH < moment)
        std::this_thread::sleep_until(moment - LAST_STRETCH);
    while (Clock::now() < moment) { }
}

} // namespace zephra
