#pragma once

#include <cstdint>

namespace zephra {

class MSComm;
class Toolkit;
struct PanelState;

// Messages of the failure report.
inline constexpr const char *SERIAL_ERROR_MESSAGE = "CAN'T OPEN SPECIFIED PORT";
inline constexpr const char *SERIAL_ERROR_TITLE = "SERIAL PORT ERROR";

// The line every command goes out on.
inline constexpr const char *COMMAND_LINE_SETTINGS = "9600,N,8,1";

// Puts state.COMMAND_CHAR on the line as one byte at 9600,N,8,1 on the port
// state.PORT_NUMBER, opening and closing the port around it, and beeps when
// beepChecked (the check mark of "BEEP ON/OFF") is set. Any failure shows the
// serial error box, leaves the port closed and sets PORT_NUMBER to 27.
// Returns whether the byte went out.
bool SEND_COMMAND(PanelState &state, MSComm &MSComm1, Toolkit &toolkit, int16_t beepChecked);

} // namespace zephra
