#pragma once

// --add-user, --remove-user and --list-users: the users file of an
// instrument's folder, edited from a terminal or a script.

#include "web/options.h"

#include <iostream>
#include <string>

namespace zephra::web {

// Runs the command on the users file in `configDir`; returns the exit status.
// The password comes from `input`: without echo when it is a terminal
// (asked twice), else its first line.
int runUserCommand(const Options &options, const std::string &configDir, std::istream &input,
                   bool inputIsTerminal, std::ostream &out, std::ostream &err);

} // namespace zephra::web
