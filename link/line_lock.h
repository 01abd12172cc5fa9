#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace zephra {

// Name of the UUCP lock file for a device: "LCK.." followed by the device's
// path below /dev with '/' turned into '_' ("LCK..ttyS0", "LCK..pts_3").
// A link (/dev/serial/by-id/...) is resolved first.
std::string lockFileName(const std::string &device);

// The process named by the lock file at `path`, when that file exists and
// the process is alive. Stale and unreadable files are ignored.
std::optional<pid_t> lockFileOwner(const std::string &path);

} // namespace zephra
