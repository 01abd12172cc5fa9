/*
 * Converts line settings between text and numbers and derives the character time from them.
 * Parsing checks the form first and the values afterwards, and gives a result only when both hold.
 */
#include "line/line_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zephra {

std::optional<LineSettings> parseLineSettings(const std::string &text)
{
    // "baud,parity,data,stop", nothing more.
    LineSettings line;
    const char *at = text.data();
    const char *end = text.data() + text.size();
    // from_chars skips no blanks, so "9600,N, 8,1" fails. A minus sign passes here, and the value
    // checks below refuse the negative number.
    const auto number = [&](int &value) {
        const auto [next, error] = std::from_chars(at, end, value);
        const bool ok = error == std::errc() && next != at;
        at = next;
        return ok;
    };
    const auto comma = [&] { return at != end && *at++ == ','; };
    if (!number(line.baud) || !comma() || at == end)
        return std::nullopt;
    // Lower case is accepted: "9600,n,8,1" gives 'N'. Without the cast, a negative char would be
    // undefined behaviour in toupper.
    line.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(*at++)));
    if (!comma() || !number(line.dataBits) || !comma() || !number(line.stopBits) || at != end)
        return std::nullopt;
    if (!isKnownBaud(line.baud) || (line.parity != 'N' && line.parity != 'E' && line.parity != 'O')
        || line.dataBits < 5 || line.dataBits > 8 || (line.stopBits != 1 && line.stopBits != 2))
        return std::nullopt;
    return line;
}

bool isKnownBaud(int baud)
{
    return std::find(KNOWN_BAUDS.begin(), KNOWN_BAUDS.end(), baud) != KNOWN_BAUDS.end();
}

std::string describe(const LineSettings &line)
{
    const std::string baud = line.baud ? std::to_string(line.baud) : "?";
    return baud + "," + line.parity + "," + std::to_string(line.dataBits) + ","
        + std::to_string(line.stopBits);
}

int bitsPerCharacter(const LineSettings &line)
{
    return 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
}

std::chrono::nanoseconds characterTime(const LineSettings &line)
{
    // Multiplying in long long before dividing keeps the precision: 10 bits at 9600 give 1041666
    // ns. The speed must not be 0, the value for an unknown speed, as it is the divisor.
    return std::chrono::nanoseconds(bitsPerCharacter(line) * 1'000'000'000LL / line.baud);
}

} // namespace zephra
