#pragma once

// Reading a help file: the bytes decoded as the help window shows them,
// with the limits that keep a large file from freezing whoever shows it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zephra {

// A longer help file is refused: it would freeze the panel while it loads,
// and no help text needs more.
constexpr size_t MAX_HELP_FILE_BYTES = 4 * 1024 * 1024;

// Longer lines are broken into lines of this many characters: the text area
// lays out a line at a cost that grows with the square of its length.
constexpr size_t MAX_HELP_LINE_CHARACTERS = 1000;

// Why the help file at path could not be shown, from the errno that
// loadHelpText() left: "larger than 4 MB, ..." and the like.
std::string helpFileProblem(const std::string &path, int error);

// A help file's bytes as the text shown: UTF-8 (see utf8OrWindows1252), every
// line followed by CR LF. Lines end at CR LF, LF or a lone CR; none is longer
// than MAX_HELP_LINE_CHARACTERS.
std::string helpTextOf(std::string_view bytes);

// Reads a help file and returns helpTextOf() its bytes; nullopt when the file
// cannot be read or is not a regular file, or is longer than
// MAX_HELP_FILE_BYTES.
std::optional<std::string> loadHelpText(const std::string &path);

} // namespace zephra
