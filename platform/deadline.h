#pragma once

#include <algorithm>
#include <chrono>

namespace zephra {

// What is left until the deadline as a poll() timeout: whole milliseconds
// rounded up, so a wait never ends before the deadline and no loop spins
// through its last fraction of a millisecond; 0 once it has passed. A
// minute at most: the loops that wait look at the deadline again anyway.
inline int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left
        = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

} // namespace zephra
