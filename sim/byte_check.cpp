#include "sim/byte_check.h"

#include "panel/key_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

namespace zephra::sim {
namespace {

constexpr std::array<std::pair<speed_t, long>, 19> SPEEDS {{
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
}};

long baudOf(speed_t speed)
{
    const auto found = std::find_if(SPEEDS.begin(), SPEEDS.end(),
                                    [speed](const auto &entry) { return entry.first == speed; });
    return found == SPEEDS.end() ? 0 : found->second;
}

int dataBitsOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

bool isPanelCode(uint8_t code)
{
    static const std::vector<uint8_t> codes = sendableCodes();
    return std::binary_search(codes.begin(), codes.end(), code);
}

std::string join(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

LineParams lineParamsOf(const termios &settings)
{
    LineParams line;
    line.baud = baudOf(cfgetospeed(&settings));
    if (settings.c_cflag & PARENB)
        line.parity = (settings.c_cflag & PARODD) ? 'O' : 'E';
    line.dataBits = dataBitsOf(settings.c_cflag);
    line.stopBits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

std::string describe(const LineParams &line)
{
    const std::string baud = line.baud ? std::to_string(line.baud) : "?";
    return baud + "," + line.parity + "," + std::to_string(line.dataBits) + ","
        + std::to_string(line.stopBits);
}

std::vector<std::string> faultsOf(uint8_t code, const LineParams &line)
{
    std::vector<std::string> faults;
    if (line != INSTRUMENT_LINE)
        faults.push_back("line " + describe(line) + ", not " + describe(INSTRUMENT_LINE));
    if (!isPanelCode(code))
        faults.push_back("not a panel code");
    return faults;
}

std::string logLine(const std::string &time, uint8_t code, const std::vector<std::string> &faults)
{
    char number[8];
    std::snprintf(number, sizeof number, "%3u", static_cast<unsigned>(code));
    const std::vector<std::string> keys = keysSending(code);
    std::string line = time + "  " + number + "  " + (keys.empty() ? "(no key)" : join(keys));
    if (!faults.empty())
        line += "  !! " + join(faults);
    return line;
}

std::string clockTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03ld", now.tv_nsec / 1000000);
    return text;
}

} // namespace zephra::sim
