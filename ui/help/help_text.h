#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zephra {

// Where the help text is looked for, in order: the configuration folder (a
// site's own text), the installed data folder, then beside the executable
// (a build tree, and where Windows installs it).
std::vector<std::string> helpFileCandidates(const std::string &configDir);

// The first candidate that exists; the first candidate when none does.
std::string findHelpFile(const std::string &configDir);

// A longer help file is refused: it would freeze the panel while it loads,
// and no help text needs more.
constexpr size_t MAX_HELP_FILE_BYTES = 4 * 1024 * 1024;

// Longer lines are broken into lines of this many characters: the text area
// lays out a line at a cost that grows with the square of its length.
constexpr size_t MAX_HELP_LINE_CHARACTERS = 1000;

// Why the help file at path could not be shown, from the errno that
// loadHelpText() left: "larger than 4 MB, ..." and the like.
std::string helpFileProblem(const std::string &path, int error);

// Reads a help file line by line and returns the text with every line
// followed by CR LF, as UTF-8; nullopt when the file cannot be read or is
// not a regular file, or is longer than MAX_HELP_FILE_BYTES. Lines end at
// CR LF, LF or a lone CR; none is longer than MAX_HELP_LINE_CHARACTERS.
std::optional<std::string> loadHelpText(const std::string &path);

// The keys of the panel and its windows, which the help window shows in
// place of the help text while F1 is toggled on; the help text itself stays
// as shipped. Lines end with CR LF, as the help text's do.
extern const char *const KEYBOARD_HELP;

} // namespace zephra
