#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zephra {

// Where the help text is looked for, in order: the configuration folder (a
// site's own text), the installed data folder, then beside the executable
// (a build tree).
std::vector<std::string> helpFileCandidates(const std::string &configDir);

// The first candidate that exists; the first candidate when none does.
std::string findHelpFile(const std::string &configDir);

// Reads a help file line by line and returns the text with every line
// followed by CR LF, as UTF-8; nullopt when the file cannot be read or is
// not a regular file. Lines end at CR LF, LF or a lone CR.
std::optional<std::string> loadHelpText(const std::string &path);

} // namespace zephra
