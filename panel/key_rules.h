#pragma once

#include "panel/key_table.h"
#include "panel/panel_state.h"
#include "panel/toolkit.h"

#include <functional>

namespace zephra {

// The rules that turn key actions into command codes. Plain functions over
// the panel state; sending is left to the caller.

// STORE and R'CALL arm one modifier and disarm the other.
void armStore(PanelState &state);
void armRecall(PanelState &state);
void disarm(PanelState &state);

// Neither STORE nor R'CALL is armed (the test the panel has always used:
// the bitwise OR of the two flags is not -1).
bool neitherArmed(const PanelState &state);

// The code a memory key sends now (store, recall or its own code).
uint8_t memoryKeyCode(const PanelState &state, const PushKey &key);

// The code EXT REF sends now; unarmed, it first steps the cycle 1, 2, 3, 1...
uint8_t extRefCode(PanelState &state, const PushKey &key);

// Sends `code` again and again while the arrow is held: marks the key held,
// lets the toolkit run pending events (where the release clears KEY_HELD),
// and issues the code, until the key is released, the input that started
// the hold is no longer down, or a send fails. `issue` sends COMMAND_CHAR and
// tells whether the byte went out.
void repeatWhileHeld(PanelState &state, Toolkit &toolkit, uint8_t code, HoldInput input,
                     const std::function<bool()> &issue);

} // namespace zephra
