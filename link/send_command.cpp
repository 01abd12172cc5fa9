/*
 * Sends the panel's command byte in one open, output and close of the port, and turns a CommError
 * into a message box and a false return.
 */
#include "link/send_command.h"

#include "link/line_settings.h"
#include "link/mscomm.h"
#include "panel/panel_state.h"
#include "panel/toolkit.h"

#include <iostream>

namespace zephra {

bool SEND_COMMAND(PanelState &state, MSComm &MSComm1, Toolkit &toolkit, int16_t beepChecked)
{
    try {
        MSComm1.CommPort(state.PORT_NUMBER);
        MSComm1.Settings(INSTRUMENT_LINE_SETTINGS);
        MSComm1.PortOpen(true);
        // The count of 1 makes this one byte even when the value is 0.
        MSComm1.Output(std::string(1, static_cast<char>(state.COMMAND_CHAR)));
        MSComm1.PortOpen(false);
    } catch (const CommError &error) {
        MSComm1.PortOpen(false); // never leave the port open behind a failure
        std::cerr << "zephra: " << error.what() << std::endl;
        toolkit.messageBox(SERIAL_ERROR_MESSAGE, SERIAL_ERROR_TITLE);
        // The next call passes this number to CommPort unless the state is changed first.
        state.PORT_NUMBER = FAILED_PORT;
        return false;
    }
    if (beepChecked != FALSE_VALUE)
        toolkit.beep();
    return true;
}

} // namespace zephra
