#pragma once

#include <string>
#include <string_view>

namespace zephra {

// The bytes as UTF-8: every valid UTF-8 sequence stays as it is, every other
// byte is read as a Windows-1252 character (help files written on older
// desktops are in that code page).
std::string utf8OrWindows1252(std::string_view bytes);

} // namespace zephra
