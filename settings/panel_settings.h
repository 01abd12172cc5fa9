#pragma once

#include "panel/panel_state.h"

#include <array>
#include <optional>
#include <string>

namespace zephra {

class PortMap;

// The check marks of the OPTIONS menu as the panel has always used them:
// -1 set, 0 clear. The window copies them to and from its menu items.
struct OptionMarks
{
    int16_t beep = TRUE_VALUE; // BEEP ON/OFF
    std::array<int16_t, 4> ports {TRUE_VALUE, TRUE_VALUE, TRUE_VALUE, TRUE_VALUE}; // COM1: to COM4:
};

// A message box for the window to show.
struct Notice
{
    std::string message;
    std::string title;
    std::string details = {}; // why, for the box's details
};

// The settings rules of the panel: plain functions over the panel state and
// the check marks; showing boxes and sounding beeps is left to the caller.

// Start-up: takes the port and the beep flag from the settings file, sets
// the marks from them and disarms STORE and R'CALL. Returns the prompt to
// show, followed by a beep, when no port has been chosen yet.
std::optional<Notice> loadSettings(PanelState &state, OptionMarks &marks,
                                   const std::string &settingsPath);

// Reads ports.conf into a map that starts from the defaults; returns what to
// tell the user when the file cannot be read or has lines it ignored.
std::optional<Notice> loadPortMap(PortMap &portMap, const std::string &path);

// Why the panel's port has no device to open: a port of COM1: to COM4: that
// the port map leaves without one, no port chosen yet (0), or the failure
// marker (27) after a failed command.
std::string whyPortHasNoDevice(const PortMap &portMap, int16_t port);

// BEEP ON/OFF was chosen; its mark has already been inverted by the menu.
void chooseBeep(PanelState &state, const OptionMarks &marks);

// COMn: was chosen: only its mark is set. Returns whether the choice is
// confirmed with a beep (when BEEP ON/OFF is ticked).
bool choosePort(PanelState &state, OptionMarks &marks, int port);

// Stores PORT_NUMBER and BEEP_FLAG. The failure marker is no choice of the
// user's: with it the stored port is kept. Returns the error to show when
// the file cannot be written.
std::optional<Notice> SAVE_SETTINGS(const PanelState &state, const std::string &settingsPath);

} // namespace zephra
