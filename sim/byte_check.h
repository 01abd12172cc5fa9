#pragma once

#include "line/line_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zephra::sim {

// What the instrument would object to in a byte received under `line`;
// empty when the byte is a good command.
std::vector<std::string> faultsOf(uint8_t code, const LineSettings &line);

// One log line (without the newline): "19:46:23.123   15  CHOP", then the
// faults, if any, after "  !! ".
std::string logLine(const std::string &time, uint8_t code, const std::vector<std::string> &faults);

// The local wall-clock time as "HH:MM:SS.mmm".
std::string clockTime();

} // namespace zephra::sim
