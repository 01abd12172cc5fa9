#pragma once

#include <cstdint>

namespace zephra {

// Truth values of the in-memory flags and of menu check marks.
constexpr int16_t TRUE_VALUE = -1;
constexpr int16_t FALSE_VALUE = 0;

// Port number left behind by a failed send; it names no device.
constexpr int16_t FAILED_PORT = 27;

// What the panel keeps between events. Everything starts at zero and lives
// as long as the panel window.
struct PanelState
{
    int16_t EXT_REF_STATE = 0; // 0 before the first use, then 1, 2 or 3
    int16_t KEY_HELD = 0; // -1 while an arrow key is held down
    int16_t PORT_NUMBER = 0; // 0 none, 1..4 COM1: to COM4:, 27 after a failed send
    int16_t BEEP_FLAG = 0; // persisted beep setting: 1 on, 0 off
    int16_t STORE_ARMED = 0; // -1 after STORE until a memory key uses it
    int16_t RECALL_ARMED = 0; // -1 after R'CALL until a memory key uses it
};

} // namespace zephra
