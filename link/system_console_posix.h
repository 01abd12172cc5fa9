#pragma once

#include <string>

namespace zephra {

// Whether the terminal open on `fd` is the system's console: /dev/console, a
// device named in the list at `consoleList` (found by the "MAJOR:MINOR" in
// the "dev" file beside the list's folder, as sysfs has it, else by its node
// under /dev), or a virtual console when tty0, the one in front, is named.
// Such a line carries the system's messages and, often, a login: no
// instrument sits there.
bool isSystemConsole(int fd, const std::string &consoleList);

} // namespace zephra
