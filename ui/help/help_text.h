#pragma once

#include "help/help_file.h"

#include <string>
#include <vector>

namespace zephra {

// Where the help text is looked for, in order: the configuration folder (a
// site's own text), the installed data folder, then beside the executable
// (a build tree, and where Windows installs it).
std::vector<std::string> helpFileCandidates(const std::string &configDir);

// The first candidate that exists; the first candidate when none does.
std::string findHelpFile(const std::string &configDir);

// The keys of the panel and its windows, which the help window shows in
// place of the help text while F1 is toggled on; the help text itself stays
// as shipped. Lines end with CR LF, as the help text's do.
extern const char *const KEYBOARD_HELP;

} // namespace zephra
