#include "link/line_settings.h"

#include <algorithm>
#include <array>

namespace zephra {
namespace {

// Windows takes the speed as a plain number (DCB.BaudRate); these are the
// speeds the POSIX twin's table knows, so a settings string means the same
// on both.
constexpr std::array<int, 19> SPEEDS {50,    75,    110,    134,    150,   200,  300,
                                      600,   1200,  1800,   2400,   4800,  9600, 19200,
                                      38400, 57600, 115200, 230400, 460800};

} // namespace

bool isKnownBaud(int baud)
{
    return std::find(SPEEDS.begin(), SPEEDS.end(), baud) != SPEEDS.end();
}

} // namespace zephra
