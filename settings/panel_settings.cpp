/*
 * Carries the port and beep choice between the settings file, the panel state and the menu marks,
 * and turns trouble into notices for the caller to show. Loading fills state and marks together;
 * the menu choices then change only memory, and nothing reaches the file until SAVE_SETTINGS runs.
 */
#include "settings/panel_settings.h"

#include "settings/port_map.h"
#include "settings/settings_file.h"

namespace zephra {

std::optional<Notice> loadSettings(PanelState &state, OptionMarks &marks,
                                   const std::string &settingsPath)
{
    const StoredSettings stored = readSettingsFile(settingsPath);
    state.PORT_NUMBER = stored.port;
    state.BEEP_FLAG = stored.beep;

    // Any other stored value leaves the mark as the menu starts with it.
    if (state.BEEP_FLAG == 0)
        marks.beep = FALSE_VALUE;
    if (state.BEEP_FLAG == 1)
        marks.beep = TRUE_VALUE;

    // The marks start out all set, so they are cleared first; port 3 then ticks ports[2], and port
    // 0 ticks none.
    marks.ports.fill(FALSE_VALUE);
    if (state.PORT_NUMBER >= 1 && state.PORT_NUMBER <= 4)
        marks.ports[static_cast<size_t>(state.PORT_NUMBER - 1)] = TRUE_VALUE;

    state.STORE_ARMED = FALSE_VALUE;
    state.RECALL_ARMED = FALSE_VALUE;

    if (state.PORT_NUMBER == 0)
        return Notice {"USE 'OPTIONS' TO SPECIFY PORT", "WHICH SERIAL PORT?"};
    return std::nullopt;
}

std::optional<Notice> loadPortMap(PortMap &portMap, const std::string &path)
{
    portMap = PortMap(); // a window loaded again starts from the defaults
    portMap.load(path); // what went wrong is told below
    // load() also returns true for a file with bad lines, so problem() is asked instead of its
    // result.
    if (const std::string problem = portMap.problem(); !problem.empty())
        return Notice {problem, "PORT MAP ERROR", portMap.problemDetails()};
    return std::nullopt;
}

std::string whyPortHasNoDevice(const PortMap &portMap, int16_t port)
{
    // Empty when the port does have a device.
    if (port >= 1 && port <= 4)
        return portMap.whyNoDevice(port);
    if (port == FAILED_PORT)
        return "the last command failed, so the port must be chosen again (OPTIONS, SET COM PORT)";
    return "no port is chosen yet: choose one in OPTIONS, SET COM PORT";
}

void chooseBeep(PanelState &state, const OptionMarks &marks)
{
    state.BEEP_FLAG = marks.beep == FALSE_VALUE ? 0 : 1;
}

bool choosePort(PanelState &state, OptionMarks &marks, int port)
{
    marks.ports.fill(FALSE_VALUE);
    // `port` must be 1 to 4, since it indexes the marks unchecked.
    marks.ports[static_cast<size_t>(port - 1)] = TRUE_VALUE;
    state.PORT_NUMBER = static_cast<int16_t>(port);
    return marks.beep != FALSE_VALUE;
}

std::optional<Notice> SAVE_SETTINGS(const PanelState &state, const std::string &settingsPath)
{
    // Only the failure marker becomes nullopt; 0, no port chosen, is passed on as a value.
    const std::optional<int16_t> port
        = state.PORT_NUMBER == FAILED_PORT ? std::nullopt : std::optional(state.PORT_NUMBER);
    if (!writeSettingsFile(settingsPath, port, state.BEEP_FLAG))
        return Notice {"CAN'T SAVE SETTINGS", "SETTINGS ERROR"};
    return std::nullopt;
}

} // namespace zephra
