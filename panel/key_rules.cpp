#include "panel/key_rules.h"

#include "panel/toolkit.h"

#include <algorithm>

namespace zephra {
namespace {

// Neither STORE nor R'CALL is armed (the test the panel has always used:
// the bitwise OR of the two flags is not -1).
bool neitherArmed(const PanelState &state)
{
    return static_cast<int16_t>(state.STORE_ARMED | state.RECALL_ARMED) != TRUE_VALUE;
}

using Clock = std::chrono::steady_clock;

// How long before its byte's moment a repetition starts: waking the thread
// and opening the port take some tens of microseconds, more or less each
// time. A send ready early waits in the serial layer for the moment; one that
// comes late moves the start earlier by a share of its lateness, and each one
// on time lets it drift later by a step, so that on average the byte is a few
// microseconds late and the layer's wait some ten microseconds long.
class StartLead
{
public:
    Clock::duration value() const { return lead_; }

    void learn(Clock::duration late)
    {
        if (late > ON_TIME)
            lead_ = std::min(lead_ + std::min(late, MOST_COUNTED) / 4, MOST_LEAD);
        else
            lead_ = std::max(lead_ - STEP, Clock::duration::zero());
    }

private:
    static constexpr Clock::duration ON_TIME = std::chrono::microseconds(1);
    // One repetition held up by a click's handler tells little of the next.
    static constexpr Clock::duration MOST_COUNTED = std::chrono::microseconds(40);
    static constexpr Clock::duration MOST_LEAD = std::chrono::microseconds(300);
    static constexpr Clock::duration STEP = std::chrono::microseconds(1);

    Clock::duration lead_ {};
};

} // namespace

void armStore(PanelState &state)
{
    state.STORE_ARMED = TRUE_VALUE;
    state.RECALL_ARMED = FALSE_VALUE;
}

void armRecall(PanelState &state)
{
    state.RECALL_ARMED = TRUE_VALUE;
    state.STORE_ARMED = FALSE_VALUE;
}

void disarm(PanelState &state)
{
    state.RECALL_ARMED = FALSE_VALUE;
    state.STORE_ARMED = FALSE_VALUE;
}

std::optional<uint8_t> armedCode(const PanelState &state, uint8_t storeCode, uint8_t recallCode)
{
    if (neitherArmed(state))
        return std::nullopt;
    uint8_t code = NO_CODE;
    if (state.STORE_ARMED != FALSE_VALUE)
        code = storeCode;
    if (state.RECALL_ARMED != FALSE_VALUE)
        code = recallCode;
    return code;
}

uint8_t memoryKeyCode(const PanelState &state, const PushKey &key)
{
    return armedCode(state, key.storeCode, key.recallCode).value_or(key.code);
}

uint8_t extRefCode(PanelState &state, const PushKey &key)
{
    if (const auto code = armedCode(state, key.storeCode, key.recallCode))
        return *code;
    state.EXT_REF_STATE = static_cast<int16_t>(state.EXT_REF_STATE + 1);
    if (state.EXT_REF_STATE > 3)
        state.EXT_REF_STATE = 1;
    return state.EXT_REF_STATE == 3 ? EXT_REF_CODE_3 : EXT_REF_CODE_12;
}

std::optional<uint8_t> clickPushKey(PanelState &state, const PushKey &key)
{
    switch (key.kind) {
    case KeyKind::Single:
        return key.code;
    case KeyKind::Memory: {
        const uint8_t code = memoryKeyCode(state, key);
        disarm(state);
        return code;
    }
    case KeyKind::ExtRef: {
        const uint8_t code = extRefCode(state, key);
        disarm(state);
        return code;
    }
    case KeyKind::Store:
        armStore(state);
        return std::nullopt;
    case KeyKind::Recall:
        armRecall(state);
        return std::nullopt;
    }
    return std::nullopt;
}

void repeatWhileHeld(PanelState &state, Toolkit &toolkit, uint8_t code, HoldInput input,
                     std::chrono::nanoseconds characterTime, const Issue &issue)
{
    state.KEY_HELD = TRUE_VALUE;
    Clock::time_point byteAt {}; // the first one at once
    StartLead lead;
    for (;;) {
        const Clock::time_point startAt = byteAt - lead.value();
        const int openWindows = toolkit.waitForEventsUntil(startAt);
        if ((openWindows & state.KEY_HELD) == 0)
            return;
        // The release may have gone to a modal box instead of the arrow.
        if (!toolkit.inputDown(input)) {
            state.KEY_HELD = FALSE_VALUE;
            return;
        }
        if (Clock::now() < startAt)
            continue; // an event came first
        state.COMMAND_CHAR = code;
        const SentAt sent = issue(byteAt);
        if (!sent) {
            state.KEY_HELD = FALSE_VALUE;
            return;
        }
        if (byteAt != Clock::time_point {})
            lead.learn(*sent - byteAt);
        byteAt = *sent + characterTime;
    }
}

void pressArrow(PanelState &state, Toolkit &toolkit, const ArrowKey &key, HoldInput input,
                std::chrono::nanoseconds characterTime, const Issue &issue)
{
    if (!key.takesModifier) {
        repeatWhileHeld(state, toolkit, key.repeatCode, input, characterTime, issue);
        return;
    }
    if (const auto code = armedCode(state, GRAT_STORE_CODE, GRAT_RECALL_CODE)) {
        state.COMMAND_CHAR = *code;
        issue(Clock::time_point {});
    } else {
        repeatWhileHeld(state, toolkit, key.repeatCode, input, characterTime, issue);
    }
    // Also after a hold: a STORE clicked while the arrow was held is used up.
    disarm(state);
}
uint8_t arrowOnceCode(PanelState &state, const ArrowKey &key)
{
    if (!key.takesModifier)
        return key.repeatCode;
    const uint8_t code
        = armedCode(state, GRAT_STORE_CODE, GRAT_RECALL_CODE).value_or(key.repeatCode);
    disarm(state);
    return code;
}

} // namespace zephra
