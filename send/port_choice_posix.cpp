#include "send/port_choice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephra::send {
namespace {

std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd *user = ::getpwuid(::getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

} // namespace

std::string configFolder()
{
    const char *base = std::getenv("XDG_CONFIG_HOME");
    if (base && base[0] == '/')
        return std::string(base) + "/zephra";
    return homeFolder() + "/.config/zephra";
}

} // namespace zephra::send
