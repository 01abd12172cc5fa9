#include "panel/send_command.h"

#include "discovery/port_discovery.h"
#include "line/line_settings.h"
#include "link/mscomm.h"
#include "network/net_address.h"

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

} // namespace zephra
