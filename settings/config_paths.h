#pragma once

#include <string>

namespace zephra {

// The user's configuration folder for the panel ($XDG_CONFIG_HOME/zephra or
// ~/.config/zephra; on Windows the roaming application data folder's
// zephra), where the settings file, ports.conf and a site's own help text
// live.
std::string defaultConfigDir();

inline constexpr const char *SETTINGS_FILE_NAME = "ZEPHRA.SET";
inline constexpr const char *PORT_MAP_FILE_NAME = "ports.conf";
inline constexpr const char *HELP_FILE_NAME = "ZEPHRA.HLP";

} // namespace zephra
