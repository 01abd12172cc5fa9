#include "send/shown_text.h"

#include "platform/utf8.h"

#include <algorithm>

namespace zephra::send {
namespace {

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
        size_t length = utf8SequenceLength(word.substr(at)); // 0: a byte that is not UTF-8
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
