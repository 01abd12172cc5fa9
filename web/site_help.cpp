/*
 * Loads the site's help file, falling back to the built-in text when there is none.
 */
#include "web/site_help.h"

#include "help/help_file.h"
#include "settings/config_paths.h"

#include <cerrno>

namespace zephra::web {

HelpText siteHelpText(const std::string &configDir, std::string_view builtIn)
{
    const std::string path = configDir + "/" + HELP_FILE_NAME;
    if (auto text = loadHelpText(path))
        return {std::move(*text), {}};
    // Only a missing path falls back; other errors become the problem.
    if (errno == ENOENT || errno == ENOTDIR)
        return {helpTextOf(builtIn), {}};
    return {{}, helpFileProblem(path, errno)};
}

} // namespace zephra::web
