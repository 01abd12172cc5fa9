#pragma once

#include <string>

namespace zephra {

// The user's configuration folder for the panel and zephra-send:
// $XDG_CONFIG_HOME/zephra when that is an absolute path, else
// ~/.config/zephra; on Windows the roaming application data folder's zephra.
// The settings file, ports.conf and a site's own help text live there.
std::string defaultConfigDir();

inline constexpr const char *SETTINGS_FILE_NAME = "ZEPHRA.SET";
inline constexpr const char *PORT_MAP_FILE_NAME = "ports.conf";
inline constexpr const char *HELP_FILE_NAME = "ZEPHRA.HLP";

} // namespace zephra
