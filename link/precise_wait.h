#pragma once

#include <chrono>

namespace zephra {

// Returns at `moment` on the steady clock, to the microsecond: a sleeping
// thread wakes tens of microseconds late, so it sleeps through all but the
// last stretch and reads the clock for the rest. A moment already past
// returns at once.
void waitPreciselyUntil(std::chrono::steady_clock::time_point moment);

} // namespace zephra
