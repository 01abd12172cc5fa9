#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <termios.h>

namespace zephra::sim {

// The line parameters in force on a terminal, as the panel names them.
struct LineParams
{
    long baud = 0; // 0 when the speed has no known value
    char parity = 'N'; // N, E or O
    int dataBits = 8;
    int stopBits = 1;

    bool operator==(const LineParams &) const = default;
};

// The one setting the instrument listens at: 9600 baud, no parity, 8 data bits, 1 stop bit.
constexpr LineParams INSTRUMENT_LINE {9600, 'N', 8, 1};

LineParams lineParamsOf(const termios &settings);

// "9600,N,8,1"
std::string describe(const LineParams &line);

// What the instrument would object to in a byte received under `line`;
// empty when the byte is a good command.
std::vector<std::string> faultsOf(uint8_t code, const LineParams &line);

// One log line (without the newline): "19:46:23.123   15  CHOP", then the
// faults, if any, after "  !! ".
std::string logLine(const std::string &time, uint8_t code, const std::vector<std::string> &faults);

// The local wall-clock time as "HH:MM:SS.mmm".
std::string clockTime();

} // namespace zephra::sim
