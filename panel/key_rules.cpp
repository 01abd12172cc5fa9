#include "panel/key_rules.h"

#include "panel/toolkit.h"

namespace zephra {
namespace {

// Neither STORE nor R'CALL is armed (the test the panel has always used:
// the bitwise OR of the two flags is not -1).
bool neitherArmed(const PanelState &state)
{
    return static_cast<int16_t>(state.STORE_ARMED | state.RECALL_ARMED) != TRUE_VALUE;
}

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

void repeatWhileHeld(PanelState &state, Toolkit &toolkit, uint8_t code, HoldInput input,
                     std::chrono::nanoseconds characterTime, const std::function<SentAt()> &issue)
{
    using Clock = std::chrono::steady_clock;
    state.KEY_HELD = TRUE_VALUE;
    Clock::time_point next {}; // the first one at once
    // A send opens and sets up the port before its byte goes out. The next
    // one starts that much early, the least it has taken so far, so that its
    // byte, not its start, lands one character time after the last byte.
    std::optional<Clock::duration> leastSetUp;
    for (;;) {
        const int openWindows = toolkit.waitForEventsUntil(next);
        if ((openWindows & state.KEY_HELD) == 0)
            return;
        // The release may have gone to a modal box instead of the arrow.
        if (!toolkit.inputDown(input)) {
            state.KEY_HELD = FALSE_VALUE;
            return;
        }
        if (std::chrono::steady_clock::now() < next)
            continue; // an event came first
        state.COMMAND_CHAR = code;
        const Clock::time_point start = Clock::now();
        const SentAt sent = issue();
        if (!sent) {
            state.KEY_HELD = FALSE_VALUE;
            return;
        }
        const Clock::duration setUp = *sent - start;
        leastSetUp = leastSetUp ? std::min(*leastSetUp, setUp) : setUp;
        next = *sent + characterTime - *leastSetUp;
    }
}

void pressArrow(PanelState &state, Toolkit &toolkit, const ArrowKey &key, HoldInput input,
                std::chrono::nanoseconds characterTime, const std::function<SentAt()> &issue)
{
    if (!key.takesModifier) {
        repeatWhileHeld(state, toolkit, key.repeatCode, input, characterTime, issue);
        return;
    }
    if (const auto code = armedCode(state, GRAT_STORE_CODE, GRAT_RECALL_CODE)) {
        state.COMMAND_CHAR = *code;
        issue();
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
