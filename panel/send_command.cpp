#include "panel/send_command.h"

#include "link/line_settings.h"
#include "link/mscomm.h"
#include "link/net_address.h"
#include "link/port_discovery.h"
#include "panel/panel_state.h"
#include "panel/toolkit.h"

namespace zephra {
namespace {

std::string reasonOf(int16_t port, const CommError &error)
{
    if (port < 1 || port > 4)
        return error.what();
    const std::string name = "COM" + std::to_string(port) + ":";
    if (error.device().empty()) // "COM1: has no device; ..." says which port itself
        return error.why().starts_with(name) ? error.why()
                                             : "cannot open " + name + " " + error.why();
    return "cannot " + error.step() + " " + name + " (" + error.device() + "): " + error.why();
}

// The fix for a device this user may not open, in one sentence; empty else.
std::string permissionAdvice(const std::string &device)
{
    if (device.empty() || looksLikeNetAddress(device))
        return {};
    const SerialDevice inspected = inspectDevice(device);
    return stateOf(inspected) == DeviceState::NoPermission ? accessAdvice(inspected) : "";
}

} // namespace

std::string failureDetails(int16_t port, const CommError &error)
{
    const std::string advice = permissionAdvice(error.device());
    return reasonOf(port, error) + (advice.empty() ? "" : "\n" + advice);
}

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
        const std::string details = failureDetails(state.PORT_NUMBER, error);
        toolkit.report(details);
        if (failure && state.PORT_NUMBER >= 1 && state.PORT_NUMBER <= 4)
            *failure
                = {state.PORT_NUMBER, MSComm1.DevicePath(), details.substr(0, details.find('\n'))};
        toolkit.messageBox(SERIAL_ERROR_MESSAGE, SERIAL_ERROR_TITLE, details);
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
