#include "settings/config_paths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace zephra {
namespace {

// $HOME, or the user's home folder from the password database when it is
// unset or empty.
std::string homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd *user = ::getpwuid(::getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

} // namespace

std::string defaultConfigDir()
{
    // The XDG base directory rule: a relative $XDG_CONFIG_HOME is ignored.
    const char *base = std::getenv("XDG_CONFIG_HOME");
    if (base && base[0] == '/')
        return std::string(base) + "/zephra";
    return homeFolder() + "/.config/zephra";
}

} // namespace zephra
