#include "panel/arrow_rules.h"

#include "panel/key_rules.h"

#include <algorithm>

namespace zephra {
namespace {

// Whether the hold goes on. The count of open windows ANDed with KEY_HELD is
// the test the panel has always made: 0 once released or closed.
bool holdGoesOn(PanelState &state, const Toolkit &toolkit, int openWindows, HoldInput input)
{
    if ((openWindows & state.KEY_HELD) == 0)
        return false;
    // The release may have gone to a modal box instead of the arrow.
    if (!toolkit.inputDown(input)) {
        state.KEY_HELD = FALSE_VALUE;
        return false;
    }
    return true;
}

void runHold(PanelState &state, Toolkit &toolkit, uint8_t code, HoldInput input,
             std::chrono::nanoseconds characterTime, const Issue &issue)
{
    HoldSchedule schedule(toolkit.now(), characterTime);
    for (;;) {
        const int openWindows = toolkit.waitForEventsUntil(schedule.nextDue());
        for (int due = schedule.takeDue(toolkit.now());; --due) {
            if (!holdGoesOn(state, toolkit, openWindows, input))
                return;
            if (due == 0)
                break;
            state.COMMAND_CHAR = code;
            if (!issue()) {
                state.KEY_HELD = FALSE_VALUE;
                return;
            }
        }
    }
}

} // namespace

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
    const int64_t lastDue = (now - press_) / character_;
    const int64_t due = lastDue - next_ + 1;
    next_ = lastDue + 1; // a backlog beyond the most per wake is dropped
    return static_cast<int>(std::min<int64_t>(due, MOST_PER_WAKE));
}

void repeatWhileHeld(PanelState &state, Toolkit &toolkit, uint8_t code, HoldInput input,
                     std::chrono::nanoseconds characterTime, const Issue &issue)
{
    state.KEY_HELD = TRUE_VALUE;
    // The hold owns the line from here until runHold returns.
    runHold(state, toolkit, code, input, characterTime, issue);
}

void pressArrow(PanelState &state, Toolkit &toolkit, const ArrowKey &key, HoldInput input,
                std::chrono::nanoseconds characterTime, const Issue &issue)
{
    const ArrowPress press = arrowPress(state, key);
    if (press.repeats) {
        repeatWhileHeld(state, toolkit, press.code, input, characterTime, issue);
    } else {
        state.COMMAND_CHAR = press.code;
        issue();
    }
    endArrowPress(state, key);
}

uint8_t arrowOnceCode(PanelState &state, const ArrowKey &key)
{
    const uint8_t code = arrowPress(state, key).code;
    endArrowPress(state, key);
    return code;
}

} // namespace zephra
