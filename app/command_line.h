#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zephra {

// What the command line asks for. Anything but "open the panel" is answered
// before the program touches a display, a file or a port.
struct CommandLine
{
    enum class Action { OpenPanel, ShowHelp, ShowVersion, Refuse };
    Action action = Action::OpenPanel;
    std::string refusal; // one line, for Refuse
    std::optional<std::string> instrument; // --instrument NAME
    // Qt's own options were given (left in argv for QApplication to take).
    bool qtPlatformGiven = false; // -platform: a display without DISPLAY
    bool qtStyleGiven = false; // -style: the user's style, not ours
    bool qtGeometryGiven = false; // -qwindowgeometry, -geometry: the user's place
};

CommandLine parseCommandLine(const std::vector<std::string> &arguments);

// The usage text, for standard output (asked for) or standard error (refused).
std::string usageText();
std::string versionText();

} // namespace zephra
