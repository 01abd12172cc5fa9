#include "panel/key_rules.h"

#include "panel/toolkit.h"

namespace zephra {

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

bool neitherArmed(const PanelState &state)
{
    return static_cast<int16_t>(state.STORE_ARMED | state.RECALL_ARMED) != TRUE_VALUE;
}

uint8_t memoryKeyCode(const PanelState &state, const PushKey &key)
{
    uint8_t code = NO_CODE;
    if (state.STORE_ARMED != FALSE_VALUE)
        code = key.storeCode;
    if (state.RECALL_ARMED != FALSE_VALUE)
        code = key.recallCode; // tested second, so R'CALL wins
    if (neitherArmed(state))
        code = key.code;
    return code;
}

uint8_t extRefCode(PanelState &state, const PushKey &key)
{
    uint8_t code = NO_CODE;
    if (state.STORE_ARMED != FALSE_VALUE)
        code = key.storeCode;
    if (state.RECALL_ARMED != FALSE_VALUE)
        code = key.recallCode;
    if (neitherArmed(state)) {
        state.EXT_REF_STATE = static_cast<int16_t>(state.EXT_REF_STATE + 1);
        if (state.EXT_REF_STATE > 3)
            state.EXT_REF_STATE = 1;
        code = state.EXT_REF_STATE == 3 ? EXT_REF_CODE_3 : EXT_REF_CODE_12;
    }
    return code;
}

void repeatWhileHeld(PanelState &state, Toolkit &toolkit, uint8_t code, HoldInput input,
                     const std::function<bool()> &issue)
{
    state.KEY_HELD = TRUE_VALUE;
    for (;;) {
        const int openWindows = toolkit.doEvents();
        if ((openWindows & state.KEY_HELD) == 0)
            return;
        // The release may have gone to a modal box instead of the arrow.
        if (!toolkit.inputDown(input)) {
            state.KEY_HELD = FALSE_VALUE;
            return;
        }
        state.COMMAND_CHAR = code;
        if (!issue()) {
            state.KEY_HELD = FALSE_VALUE;
            return;
        }
    }
}

} // namespace zephra
