#pragma once

#include <chrono>
#include <memory>

namespace zephra {

// Wakes the event loop of the thread that made it at a given moment, to the
// microsecond where the system allows (a Qt timer counts whole milliseconds,
// and the repeat loop's pace at 9600 baud is 1.0417 ms). Make it after the
// application object.
class WakeAlarm
{
public:
    WakeAlarm();
    ~WakeAlarm();
    WakeAlarm(const WakeAlarm &) = delete;
    WakeAlarm &operator=(const WakeAlarm &) = delete;

    // Sets the alarm, replacing any earlier one; false when the system
    // gave no timer to set.
    bool ringAt(std::chrono::steady_clock::time_point when);

private:
    struct Clock;
    std::unique_ptr<Clock> clock_;
};

} // namespace zephra
