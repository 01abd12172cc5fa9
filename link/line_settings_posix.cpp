#include "link/line_settings_posix.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zephra {
namespace {

// The one table of speeds and character sizes, read in either direction.
constexpr std::array<std::pair<speed_t, int>, 19> SPEEDS {{
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
}};

constexpr std::array<std::pair<tcflag_t, int>, 4> SIZES {{
    {CS5, 5},
    {CS6, 6},
    {CS7, 7},
    {CS8, 8},
}};

} // namespace

bool isKnownBaud(int baud)
{
    return speedOf(baud).has_value();
}

std::optional<speed_t> speedOf(int baud)
{
    const auto found = std::find_if(SPEEDS.begin(), SPEEDS.end(),
                                    [baud](const auto &entry) { return entry.second == baud; });
    if (found == SPEEDS.end())
        return std::nullopt;
    return found->first;
}

int baudOf(speed_t speed)
{
    const auto found = std::find_if(SPEEDS.begin(), SPEEDS.end(),
                                    [speed](const auto &entry) { return entry.first == speed; });
    return found == SPEEDS.end() ? 0 : found->second;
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
        return entry.first == (cflag & CSIZE);
    });
    return found == SIZES.end() ? 8 : found->second;
}

LineSettings lineSettingsOf(const termios &settings)
{
    LineSettings line;
    line.baud = baudOf(cfgetospeed(&settings));
    line.parity = 'N';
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
