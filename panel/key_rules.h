#pragma once

#include "panel/key_table.h"
#include "panel/panel_state.h"
#include "panel/toolkit.h"

#include <chrono>
#include <functional>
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

// When a byte went out; nullopt when the send failed.
using SentAt = std::optional<std::chrono::steady_clock::time_point>;

// Sends COMMAND_CHAR, handing its byte to the driver no sooner than the
// moment given, and tells when it went out.
using Issue = std::function<SentAt(std::chrono::steady_clock::time_point notBefore)>;

// Sends `code` again and again while the arrow is held: marks the key held,
// lets the toolkit run events (where the release clears KEY_HELD), and
// issues the code, until the key is released, the input that started the
// hold is no longer down, or a send fails. A repetition's byte never goes out
// sooner than one `characterTime` after the previous one's: the line carries
// no more than that, and a faster sender only fills a queue somewhere that
// goes on playing out after the release. Until then the toolkit waits for
// events.
void repeatWhileHeld(PanelState &state, Toolkit &toolkit, uint8_t code, HoldInput input,
                     std::chrono::nanoseconds characterTime, const Issue &issue);

// An arrow pressed. A GRAT arrow with STORE or R'CALL armed sends the store or
// recall code once instead of repeating, and the modifier is used up after
// the press; the other arrows repeat while held and leave the modifiers.
void pressArrow(PanelState &state, Toolkit &toolkit, const ArrowKey &key, HoldInput input,
                std::chrono::nanoseconds characterTime, const Issue &issue);

// The code one press of an arrow sends where it does not repeat (Enter, or
// the press action of assistive tools): a GRAT arrow's store or recall code
// while one is armed, which uses the modifier up, else the repeat code.
uint8_t arrowOnceCode(PanelState &state, const ArrowKey &key);

} // namespace zephra
