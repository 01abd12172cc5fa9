// The help text as users damage it: any bytes. Whatever the loader makes of
// them is valid UTF-8 in which every line ends in CR LF: no CR or LF stands
// alone, a non-empty text ends in CR LF, there are at least as many lines as
// the file had (ended by CR LF, LF or a lone CR; a last line needs no end)
// and none is longer than the limit. Text that already is UTF-8 comes back
// unchanged but for its line ends and its long lines broken at the limit.
#include "fuzz_file.h"
#include "ui/help/help_text.h"

#include <algorithm>
#include <string>
#include <string_view>

using namespace zephra;
using fuzz::fail;

namespace {

// Length of the well-formed UTF-8 sequence at the start of text, or 0 (no
// overlong forms, no surrogates, nothing above U+10FFFF).
size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else
        return 0;
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    return length;
}

bool isValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        const size_t length = utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

// Every line end (CR LF, LF or a lone CR) made CR LF, and CR LF after a
// last line that had none.
std::string withCrLfLineEnds(std::string_view text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            result += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else
            result += text[i];
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n')
        result += "\r\n";
    return result;
}

bool startsCharacter(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
}

// Characters in the longest line of UTF-8 text whose lines end in CR LF.
size_t longestLine(std::string_view text)
{
    size_t longest = 0, characters = 0;
    for (char byte : text) {
        if (byte == '\r' || byte == '\n')
            characters = 0;
        else if (startsCharacter(byte))
            longest = std::max(longest, ++characters);
    }
    return longest;
}

// UTF-8 text whose lines end in CR LF, with a CR LF put after every
// MAX_HELP_LINE_CHARACTERS characters of a line that has more.
std::string brokenAtTheLimit(std::string_view text)
{
    std::string result;
    size_t characters = 0;
    for (char byte : text) {
        if (byte == '\r' || byte == '\n') {
            characters = 0;
        } else if (startsCharacter(byte) && characters++ == MAX_HELP_LINE_CHARACTERS) {
            result += "\r\n";
            characters = 1;
        }
        result += byte;
    }
    return result;
}

size_t crLfCount(std::string_view text)
{
    size_t count = 0;
    for (size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2))
        ++count;
    return count;
}

void checkLineEnds(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            fail("a CR not followed by LF");
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            fail("an LF not preceded by CR");
    }
    if (!text.empty() && !text.ends_with("\r\n"))
        fail("a non-empty text that does not end in CR LF");
}

void checkText(std::string_view loaded, std::string_view bytes)
{
    if (!isValidUtf8(loaded))
        fail("the text is not valid UTF-8");
    checkLineEnds(loaded);
    const std::string expected = withCrLfLineEnds(bytes);
    if (crLfCount(loaded) < crLfCount(expected))
        fail("the text has fewer lines than the file");
    if (longestLine(loaded) > MAX_HELP_LINE_CHARACTERS)
        fail("a line is longer than the limit");
    // A byte-order mark may or may not be kept; everything else in UTF-8 is.
    if (isValidUtf8(bytes) && !bytes.starts_with("\xef\xbb\xbf")
        && loaded != brokenAtTheLimit(expected))
        fail("UTF-8 text changed beyond its line ends and long lines");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz::scratchDir() + "/ZEPHRA.HLP";
    fuzz::writeWholeFile(path, data, size);
    const auto loaded = loadHelpText(path);
    if (loaded) // nullopt is the loader's answer for a file it cannot read
        checkText(*loaded, std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
