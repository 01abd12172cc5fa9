/*
 * Judges a received byte by its line settings and its code, and formats the result as a
 * timestamped log line. The faults found by the check are passed back in for the line, so the
 * caller can also count them.
 */
#include "sim/byte_check.h"

#include "panel/key_table.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace zephra::sim {
namespace {

bool isPanelCode(uint8_t code)
{
    // Built once, on the first call; binary_search relies on the codes being in ascending order.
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

std::vector<std::string> faultsOf(uint8_t code, const LineSettings &line)
{
    std::vector<std::string> faults;
    if (line != INSTRUMENT_LINE)
        faults.push_back("line " + describe(line) + ", not " + describe(INSTRUMENT_LINE));
    // Checked whatever the line settings were, so one byte can carry both faults.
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
    // Written over the terminating null that strftime left; the division cuts rather than rounds,
    // so 123987654 ns gives ".123".
    std::snprintf(text + length, sizeof text - length, ".%03ld", now.tv_nsec / 1000000);
    return text;
}

} // namespace zephra::sim
