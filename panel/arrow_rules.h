#pragma once

#include "panel/key_table.h"
#include "panel/panel_state.h"

#include <chrono>
#include <cstdint>

namespace zephra {

// What started an arrow's hold: a mouse button, or the hold key (Space) on
// the focused arrow.
enum class HoldInput { Mouse, Key };

// What a press on an arrow does: its repeat code again and again while held,
// or, on a GRAT arrow with STORE or R'CALL armed, the store or recall code
// once (R'CALL wins when both are).
struct ArrowPress
{
    uint8_t code;
    bool repeats;
};
ArrowPress arrowPress(const PanelState &state, const ArrowKey &key);

// Ends a press of an arrow, held or not: a GRAT arrow uses STORE and R'CALL
// up (also one clicked while it was held); the other arrows leave them.
void endArrowPress(PanelState &state, const ArrowKey &key);

// When a held arrow's repetitions are due: repetition n at the press plus n
// character times of the line, so a late one does not delay the rest. A wake
// sends what is due, at most MOST_PER_WAKE; a longer stall drops the backlog
// and carries on from the wake, so the line never gets a burst.
class HoldSchedule
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int MOST_PER_WAKE = 4;

    HoldSchedule(Clock::time_point press, std::chrono::nanoseconds characterTime);
    Clock::time_point nextDue() const;
    // How many repetitions to send now (0 to MOST_PER_WAKE); they count as sent.
    int takeDue(Clock::time_point now);

private:
    Clock::time_point press_;
    std::chrono::nanoseconds character_;
    int64_t next_ = 0; // the next repetition's number
};

// The code one press of an arrow sends where it does not repeat (Enter, or
// the press action of assistive tools); the press is then over.
uint8_t arrowOnceCode(PanelState &state, const ArrowKey &key);

} // namespace zephra
