/*
 * Decides what a pressed arrow sends and when its repetitions fall due. arrowPress only reads the
 * modifier flags; endArrowPress clears them, so it has to come after the code is taken.
 */
#include "panel/arrow_rules.h"

#include "panel/key_rules.h"

#include <algorithm>

namespace zephra {

ArrowPress arrowPress(const PanelState &state, const ArrowKey &key)
{
    if (key.takesModifier) {
        if (const auto code = armedCode(state, GRAT_STORE_CODE, GRAT_RECALL_CODE))
            return {*code, false};
    }
    return {key.repeatCode, true};
}

void endArrowPress(PanelState &state, const ArrowKey &key)
{
    if (key.takesModifier)
        disarm(state);
}

HoldSchedule::HoldSchedule(Clock::time_point press, std::chrono::nanoseconds characterTime)
    : press_(press)
    , character_(characterTime)
{ }

HoldSchedule::Clock::time_point HoldSchedule::nextDue() const
{
    return press_ + std::chrono::duration_cast<Clock::duration>(character_ * next_);
}

int HoldSchedule::takeDue(Clock::time_point now)
{
    if (now < nextDue())
        return 0;
    // With 10 ms per character and next_ at 4, a wake 95 ms after the press gives lastDue 9 and
    // due 6: four are sent, two are dropped, and next_ becomes 10. character_ must not be zero.
    const int64_t lastDue = (now - press_) / character_;
    const int64_t due = lastDue - next_ + 1;
    next_ = lastDue + 1; // a backlog beyond the most per wake is dropped
    return static_cast<int>(std::min<int64_t>(due, MOST_PER_WAKE));
}

uint8_t arrowOnceCode(PanelState &state, const ArrowKey &key)
{
    // Taken before endArrowPress, which would disarm the modifier that selects the code.
    const uint8_t code = arrowPress(state, key).code;
    endArrowPress(state, key);
    return code;
}

} // namespace zephra
