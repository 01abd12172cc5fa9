#pragma once

#include "panel/key_table.h"
#include "panel/panel_state.h"

#include <optional>

namespace zephra {

// The rules that turn key actions into command codes. Plain functions over
// the panel state; sending is left to the caller.

// STORE and R'CALL arm one modifier and disarm the other.
void armStore(PanelState &state);
void armRecall(PanelState &state);
void disarm(PanelState &state);

// The code a key that STORE and R'CALL modify sends while one of them is
// armed (R'CALL is tested second, so it wins); nullopt when neither is.
std::optional<uint8_t> armedCode(const PanelState &state, uint8_t storeCode, uint8_t recallCode);

// The code a memory key sends now (store, recall or its own code).
uint8_t memoryKeyCode(const PanelState &state, const PushKey &key);

// The code EXT REF sends now; unarmed, it first steps the cycle 1, 2, 3, 1...
uint8_t extRefCode(PanelState &state, const PushKey &key);

// A click on a push key, as the panel and zephra-send both apply it: STORE
// and R'CALL arm themselves and send nothing; a memory key and EXT REF send
// their code for the armed modifier and disarm both; a single-code key sends
// its code and leaves an armed modifier armed. Returns the code to send.
std::optional<uint8_t> clickPushKey(PanelState &state, const PushKey &key);

} // namespace zephra
