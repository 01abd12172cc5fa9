#include "help/help_text.h"

namespace zephra {

std::vector<std::string> helpFileCandidates(const std::string &configDir)
{
    return {configDir + "/ZEPHRA.HLP"};
}

std::string findHelpFile(const std::string &configDir)
{
    return helpFileCandidates(configDir).front();
}

std::optional<std::string> loadHelpText(const std::string &) { return std::nullopt; }

} // namespace zephra
