#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace zephra {

// Line parameters as a settings string names them ("9600,N,8,1").
struct LineSettings
{
    int baud = 9600; // 0 when a line's speed has no known value
    char parity = 'N'; // N, E or O
    int dataBits = 8; // 5 to 8
    int stopBits = 1; // 1 or 2

    bool operator==(const LineSettings &) const = default;
};

// The one setting the instrument listens at.
inline constexpr const char *INSTRUMENT_LINE_SETTINGS = "9600,N,8,1";
inline constexpr LineSettings INSTRUMENT_LINE {9600, 'N', 8, 1};

// Parses "baud,parity,data,stop"; nullopt when the string is not of that
// form or names a speed the serial layer does not know.
std::optional<LineSettings> parseLineSettings(const std::string &text);

// "9600,N,8,1"; an unknown speed shows as "?".
std::string describe(const LineSettings &line);

// How long one character takes on the wire: a start bit, the data bits, the
// parity bit if any and the stop bits (1.0417 ms at 9600,N,8,1).
std::chrono::nanoseconds characterTime(const LineSettings &line);
// The bits of one character: 10 at 9600,N,8,1.
int bitsPerCharacter(const LineSettings &line);

// The speeds the serial layer can set the line to, on every platform; each
// platform's file codes them as its system wants.
inline constexpr std::array<int, 19> KNOWN_BAUDS {50,    75,    110,    134,    150,   200,  300,
                                                  600,   1200,  1800,   2400,   4800,  9600, 19200,
                                                  38400, 57600, 115200, 230400, 460800};

// Whether the serial layer can set the line to this speed.
bool isKnownBaud(int baud);

} // namespace zephra
