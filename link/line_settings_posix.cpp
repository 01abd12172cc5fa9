/*
 * Translates between line parameters and termios codes through tables that serve both directions.
 * The overload taking a descriptor reads the terminal's configuration and hands it to the one that
 * decodes speed, parity, size and stop bits. A value with no table entry gives nullopt, 0 or eight
 * data bits, depending on the function.
 */
#include "link/line_settings_posix.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zephra {
namespace {

// termios's code for each of KNOWN_BAUDS, in the same order; both tables are
// read in either direction.
constexpr std::array<speed_t, KNOWN_BAUDS.size()> SPEED_CODES {
    B50,   B75,   B110,  B134,   B150,   B200,   B300,    B600,    B1200,  B1800,
    B2400, B4800, B9600, B19200, B38400, B57600, B115200, B230400, B460800};

constexpr std::array<std::pair<tcflag_t, int>, 4> SIZES {{
    {CS5, 5},
    {CS6, 6},
    {CS7, 7},
    {CS8, 8},
}};

} // namespace

std::optional<speed_t> speedOf(int baud)
{
    const auto found = std::find(KNOWN_BAUDS.begin(), KNOWN_BAUDS.end(), baud);
    if (found == KNOWN_BAUDS.end())
        return std::nullopt;
    // The position in one table is used as the index into the other. A speed added to KNOWN_BAUDS
    // without its code still compiles, but leaves a zero at the end of SPEED_CODES.
    return SPEED_CODES[static_cast<size_t>(found - KNOWN_BAUDS.begin())];
}

int baudOf(speed_t speed)
{
    const auto found = std::find(SPEED_CODES.begin(), SPEED_CODES.end(), speed);
    return found == SPEED_CODES.end()
        ? 0
        : KNOWN_BAUDS[static_cast<size_t>(found - SPEED_CODES.begin())];
}

tcflag_t sizeFlagOf(int dataBits)
{
    const auto found = std::find_if(SIZES.begin(), SIZES.end(), [dataBits](const auto &entry) {
        return entry.second == dataBits;
    });
    return found == SIZES.end() ? CS8 : found->first;
}

int dataBitsOf(tcflag_t cflag)
{
    const auto found = std::find_if(SIZES.begin(), SIZES.end(), [cflag](const auto &entry) {
        // The size is a field of several bits, so it is masked and compared whole; on Linux CS8
        // contains the bits of CS6 and CS7.
        return entry.first == (cflag & CSIZE);
    });
    return found == SIZES.end() ? 8 : found->second;
}

LineSettings lineSettingsOf(const termios &settings)
{
    LineSettings line;
    line.baud = baudOf(cfgetospeed(&settings));
    line.parity = 'N';
    // PARODD counts only while PARENB is set; left on alone, it still reads as 'N'.
    if (settings.c_cflag & PARENB)
        line.parity = (settings.c_cflag & PARODD) ? 'O' : 'E';
    line.dataBits = dataBitsOf(settings.c_cflag);
    line.stopBits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

std::optional<LineSettings> lineSettingsOf(int fd)
{
    termios settings {};
    if (::tcgetattr(fd, &settings) != 0)
        return std::nullopt;
    return lineSettingsOf(settings);
}

} // namespace zephra
