#include "send/shown_text.h"

#include <algorithm>

namespace zephra::send {
namespace {

bool continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF); 0 when there is none.
size_t sequenceLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!continuation(byte(i)))
            return 0;
    }
    return length;
}

// U+0080 to U+009F: the C1 controls, CSI (U+009B) among them.
bool isC1(std::string_view text, size_t at, size_t length)
{
    return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2
        && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

void appendEscaped(std::string &shown, unsigned char byte)
{
    constexpr char DIGITS[] = "0123456789abcdef";
    shown += "\\x";
    shown += DIGITS[byte >> 4];
    shown += DIGITS[byte & 0x0F];
}

} // namespace

std::string shownText(std::string_view word)
{
    std::string shown;
    size_t at = 0;
    while (at < word.size()) {
        const auto byte = static_cast<unsigned char>(word[at]);
        size_t length = sequenceLength(word, at); // 0: a byte that is not UTF-8
        const bool printable
            = length == 1 ? byte >= 0x20 && byte != 0x7F : length > 1 && !isC1(word, at, length);
        length = std::max<size_t>(length, 1);
        if (printable) {
            shown.append(word.substr(at, length));
        } else {
            for (size_t i = 0; i < length; ++i)
                appendEscaped(shown, static_cast<unsigned char>(word[at + i]));
        }
        at += length;
    }
    return shown;
}

} // namespace zephra::send
