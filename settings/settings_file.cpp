#include "settings/settings_file.h"

namespace zephra {

StoredSettings readSettingsFile(const std::string &) { return {}; }
bool writeSettingsFile(const std::string &, int16_t, int16_t) { return false; }

} // namespace zephra
