/*
 * Explains why this user may not open a device and what would help. permissionHint first makes
 * sure that access rights are the obstacle, then picks one of three hints from the node's mode and
 * group.
 */
#include "send/port_choice.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephra::send {
namespace {

std::string userName()
{
    const passwd *user = ::getpwuid(::geteuid());
    return user ? user->pw_name : "";
}

bool listed(char **members, const std::string &name)
{
    for (; members && *members; ++members) {
        if (name == *members)
            return true;
    }
    return false;
}

std::string octal(mode_t mode)
{
    // Masked to 07777 the mode has at most four octal digits: rw-rw---- gives "0660".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::optional<std::string> permissionHint(const std::string &device)
{
    // AT_EACCESS tests the effective user, as open() does; a missing device or another errno gets
    // no hint.
    if (::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0
        || (errno != EACCES && errno != EPERM))
        return std::nullopt;
    struct stat info = {};
    if (::stat(device.c_str(), &info) != 0)
        return std::nullopt;
    const group *owners = ::getgrgid(info.st_gid);
    const std::string groupName = owners ? owners->gr_name : std::to_string(info.st_gid);
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!groupMayUse)
        return "only its owner may open " + device + " (mode " + octal(info.st_mode) + ")";
    // The group database lists the user, yet access failed: a running process keeps the groups its
    // login gave it.
    if (owners && listed(owners->gr_mem, userName()))
        return "you were added to the group " + groupName + " that may open " + device
            + ", but this login started before: log out and in again";
    return "members of the group " + groupName + " may open " + device + ": sudo usermod -aG "
        + groupName + " $USER, then log out and in again";
}

} // namespace zephra::send
