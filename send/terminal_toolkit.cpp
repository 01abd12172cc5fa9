#include "send/terminal_toolkit.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <thread>

#ifdef _WIN32
#    include <windows.h>
// After windows.h, which it needs:
#    include <timeapi.h>
#    ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#        define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#    endif
#endif

namespace zephra::send {

#ifdef _WIN32
void ignoreBrokenPipe()
{
    // Windows has no SIGPIPE: a write to a closed pipe fails as it is.
}
#else
void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}
#endif

void TerminalView::report(const std::string &lines)
{
    std::string text;
    for (size_t start = 0; start <= lines.size();) {
        const size_t end = std::min(lines.find('\n', start), lines.size());
        text += "zephra-send: " + lines.substr(start, end - start) + "\n";
        start = end + 1;
    }
    err_ << text << std::flush; // one write, whole lines
}

#ifdef _WIN32
namespace {

// A timer that keeps to about half a millisecond, where Windows has it
// (version 1803 on); else the system's timer resolution raised to 1 ms for
// the life of the program.
HANDLE preciseTimer()
{
    static const HANDLE timer = [] {
        HANDLE made = ::CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (made)
            return made;
        ::timeBeginPeriod(1);
        return ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }();
    return timer;
}

} // namespace

void sleepUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return;
    // Relative times are negative, in units of 100 ns; rounded up, never early.
    const auto units
        = std::chrono::ceil<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(left);
    LARGE_INTEGER due;
    due.QuadPart = -units.count();
    const HANDLE timer = preciseTimer();
    if (timer && ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        ::WaitForSingleObject(timer, INFINITE);
        return;
    }
    std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(left));
}
#else
void sleepUntil(std::chrono::steady_clock::time_point deadline)
{
    std::this_thread::sleep_until(deadline);
}
#endif

} // namespace zephra::send
