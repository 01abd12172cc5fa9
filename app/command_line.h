#pragma once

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
};

CommandLine parseCommandLine(const std::vector<std::string> &arguments);

// The usage text, for standard output (asked for) or standard error (refused).
std::string usageText();
std::string versionText();

} // namespace zephra
