#pragma once

// The help text the page shows: the one the window would show for the same
// instrument, read again for each request so that a site's edit shows at once.

#include <string>
#include <string_view>

namespace zephra::web {

struct HelpText
{
    std::string text; // UTF-8, lines ending in CR LF
    std::string problem; // why the site's help file cannot be shown; empty when it can
};

// The site's own ZEPHRA.HLP in the instrument's folder when there is one,
// else `builtIn` (the text shipped with the program), both decoded as the
// window decodes them.
HelpText siteHelpText(const std::string &configDir, std::string_view builtIn);

} // namespace zephra::web
