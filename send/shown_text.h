#pragma once

#include <string>
#include <string_view>

namespace zephra::send {

// A word the user gave, as it is safe to echo to a terminal: control
// characters, DEL, C1 controls and bytes that are not UTF-8 are written as
// \xNN (ESC as \x1b), so that a word can neither move the cursor nor start
// an escape sequence; printable text, in any script, stays as it is.
std::string shownText(std::string_view word);

} // namespace zephra::send
