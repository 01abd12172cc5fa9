#include "help/text_encoding.h"

#include "platform/utf8.h"

#include <cstdint>

namespace zephra {
namespace {

// Windows-1252 0x80 to 0x9F. The five bytes the code page leaves undefined
// map to the C1 control of the same value, as Windows itself reads them.
constexpr char32_t WINDOWS_1252_80_9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

char32_t windows1252(uint8_t byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return WINDOWS_1252_80_9F[byte - 0x80];
    return byte; // elsewhere the code page agrees with Latin-1
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string utf8OrWindows1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        size_t length = utf8SequenceLength(bytes);
        if (length > 0)
            out.append(bytes.substr(0, length));
        else {
            appendUtf8(out, windows1252(static_cast<uint8_t>(bytes[0])));
            length = 1;
        }
        bytes.remove_prefix(length);
    }
    return out;
}

} // namespace zephra
