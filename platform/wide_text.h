#pragma once

#include <string>

// Windows speaks UTF-16 (wchar_t); the rest of the program keeps UTF-8.
namespace zephra {

std::wstring wideFromUtf8(const std::string &text);
std::string utf8FromWide(const std::wstring &text);

} // namespace zephra
