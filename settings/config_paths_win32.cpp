#include "settings/config_paths.h"

#include "platform/wide_text.h"

#include <cstdlib>

#include <windows.h>

#include <shlobj.h>

namespace zephra {

std::string defaultConfigDir()
{
    // The roaming folder follows the user from PC to PC, as the panel's
    // settings always have.
    std::string base;
    PWSTR folder = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK)
        base = utf8FromWide(folder);
    CoTaskMemFree(folder);
    if (base.empty()) {
        const wchar_t *appData = _wgetenv(L"APPDATA");
        base = appData ? utf8FromWide(appData) : std::string(".");
    }
    return base + "\\zephra";
}

} // namespace zephra
