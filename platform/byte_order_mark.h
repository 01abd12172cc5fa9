#pragma once

#include <string>
#include <string_view>

namespace zephra {

// The UTF-8 byte-order mark that some editors on Windows put at the start of
// a text file: no part of the text, so the readers skip it.
inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

inline std::string withoutByteOrderMark(const std::string &text)
{
    return text.starts_with(UTF8_BYTE_ORDER_MARK) ? text.substr(UTF8_BYTE_ORDER_MARK.size()) : text;
}

} // namespace zephra
