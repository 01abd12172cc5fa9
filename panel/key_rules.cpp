/*
 * Works out which code a key action sends from the two armed flags and the EXT REF counter, all
 * held in the PanelState the caller passes in. armedCode decides whether a modifier applies;
 * memoryKeyCode and extRefCode fall back on the key's unmodified behaviour when none does.
 * clickPushKey chooses the rule by the key's kind.
 */
#include "panel/key_rules.h"

namespace zephra {
namespace {

// Neither STORE nor R'CALL is armed (the test the panel has always used:
// the bitwise OR of the two flags is not -1).
bool neitherArmed(const PanelState &state)
{
    // A flag with another non-zero value does not count as armed by itself: 1 | 0 is 1, not -1.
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
    // SIZE, for example, gives 72 with STORE armed, 82 with R'CALL armed and 62 otherwise.
    return armedCode(state, key.storeCode, key.recallCode).value_or(key.code);
}

uint8_t extRefCode(PanelState &state, const PushKey &key)
{
    // An armed press returns before the counter is touched, so storing or recalling does not move
    // the cycle.
    if (const auto code = armedCode(state, key.storeCode, key.recallCode))
        return *code;
    // From 1 the step gives 2 and code 90, from 2 it gives 3 and code 91, and from 3 it passes 4,
    // wraps to 1 and gives 90 again.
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
        // The code is worked out before disarm, since afterwards the key would give its unmodified
        // code.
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

} // namespace zephra
