#include "panel/send_command.h"

#include "link/line_settings.h"
#include "link/mscomm.h"
#include "link/net_address.h"
#include "link/port_discovery.h"
#include "panel/panel_state.h"
#include "panel/toolkit.h"

#include <iostream>

namespace zephra {
namespace {

// The reason goes to standard error as the serial layer gave it; a device
// this user may not open gets the fix on the next line.
void report(const std::string &reason, const std::string &device)
{
    std::cerr << "zephra: " << reason << std::endl;
    if (device.empty() || looksLikeNetAddress(device))
        return;
    const SerialDevice inspected = inspectDevice(device);
    if (stateOf(inspected) == DeviceState::NoPermission)
        std::cerr << "zephra: " << accessAdvice(inspected) << std::endl;
}

} // namespace

bool SEND_COMMAND(PanelState &state, MSComm &MSComm1, Toolkit &toolkit, int16_t beepChecked,
                  SendFailure *failure)
{
    try {
        MSComm1.CommPort(state.PORT_NUMBER);
        MSComm1.Settings(INSTRUMENT_LINE_SETTINGS);
        MSComm1.PortOpen(true);
        MSComm1.Output(std::string(1, static_cast<char>(state.COMMAND_CHAR)));
        MSComm1.PortOpen(false);
    } catch (const CommError &error) {
        MSComm1.PortOpen(false); // never leave the port open behind a failure
        report(error.what(), MSComm1.DevicePath());
        if (failure && state.PORT_NUMBER >= 1 && state.PORT_NUMBER <= 4)
            *failure = {state.PORT_NUMBER, MSComm1.DevicePath(), error.what()};
        toolkit.messageBox(SERIAL_ERROR_MESSAGE, SERIAL_ERROR_TITLE);
        state.PORT_NUMBER = FAILED_PORT;
        return false;
    }
    if (failure && failure->port == state.PORT_NUMBER)
        *failure = {}; // the port works again
    if (beepChecked != FALSE_VALUE)
        toolkit.beep();
    return true;
}

} // namespace zephra
