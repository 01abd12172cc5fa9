// The serial layer's checks that need no line at the other end: its
// settings strings and its failures, with the reason on one line.

#include "plain_check.h"
#include "plain_files.h"

#include "line/line_settings.h"
#ifndef _WIN32
#    include "link/line_settings_posix.h"
#endif
#include "link/mscomm.h"

using namespace zephra;
using namespace zephra::plain;

namespace {

#ifdef _WIN32
const std::string MISSING_DEVICE = "COM200"; // beyond any port the system maps
#else
const std::string MISSING_DEVICE = "/dev/zephra-no-such-port";
#endif

} // namespace

// The whole string is read or none of it: a missing field, a trailing comma, a stray letter after
// the stop bits or a leading space refuses it, and so does a speed outside the known ones, such as
// 9601. The parity letter is taken in either case but stored as a capital, so "n" and "N" compare
// equal afterwards.
PLAIN_TEST(lineSettingsStringsAreReadOrRefused)
{
    struct Case
    {
        const char *text;
        // Empty where the text has to be refused.
        std::optional<LineSettings> line;
    };
    const Case cases[] {
        {"9600,N,8,1", LineSettings {9600, 'N', 8, 1}},
        {"9600,n,8,1", LineSettings {9600, 'N', 8, 1}},
        {"19200,e,7,2", LineSettings {19200, 'E', 7, 2}},
        {"110,E,7,2", LineSettings {110, 'E', 7, 2}},
        {"115200,O,5,1", LineSettings {115200, 'O', 5, 1}},
        {"9601,N,8,1", std::nullopt},
        {"9600,X,8,1", std::nullopt},
        {"9600,M,8,1", std::nullopt},
        {"9600,N,9,1", std::nullopt},
        {"9600,N,8,3", std::nullopt},
        {"9600,N,8", std::nullopt},
        {"9600,N,8,1,", std::nullopt},
        {"9600,N,8,1x", std::nullopt},
        {" 9600,N,8,1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        Row row(c.text);
        const auto line = parseLineSettings(c.text);
        CHECK_EQ(line.has_value(), c.line.has_value());
        if (line)
            CHECK(*line == *c.line);
    }
}

// A start bit, the data bits, the parity bit if any and the stop bits.
PLAIN_TEST(characterTimeCountsEveryBit)
{
    // The expected times are whole nanoseconds with the fraction cut off, not rounded: 7 bits at
    // 115200 baud last 60763.9 ns and the row says 60763.
    const struct
    {
        const char *text;
        long long nanoseconds;
    } cases[] {
        {"9600,N,8,1", 1041666}, // 10 bits
        {INSTRUMENT_LINE_SETTINGS, 1041666},
        {"9600,E,7,2", 1145833}, // 11 bits
        {"19200,E,7,2", 572916},
        {"110,O,8,2", 109090909}, // 12 bits
        {"115200,N,5,1", 60763}, // 7 bits
        {"300,O,5,1", 26666666}, // 8 bits
    };
    for (const auto &c : cases) {
        Row row(c.text);
        const auto line = parseLineSettings(c.text);
        CHECK(line.has_value());
        CHECK_EQ(static_cast<long long>(characterTime(*line).count()), c.nanoseconds);
    }
}

#ifndef _WIN32
// Every speed a settings string may name has its termios code, and reads
// back from it as the same speed.
PLAIN_TEST(everyKnownSpeedHasItsTermiosCodeBothWays)
{
    for (int baud : KNOWN_BAUDS) {
        Row row(std::to_string(baud));
        const auto code = speedOf(baud);
        CHECK(code.has_value());
        CHECK_EQ(baudOf(*code), baud);
    }
    // A speed outside the table gets no code at all, not that of its nearest neighbour 9600.
    CHECK(!speedOf(9601).has_value());
}
#endif

PLAIN_TEST(aPortWithoutADeviceFailsBeforeOpening)
{
    // The lookup stands in for the machine's port list and gives only port 1 a device. The return
    // type is spelled out because the two returns differ in type.
    MSComm comm([](int16_t port) -> std::optional<std::string> {
        if (port == 1)
            return MISSING_DEVICE;
        return std::nullopt;
    });
    try {
        comm.CommPort(5);
        fail("CommPort(5) did not throw", __FILE__, __LINE__);
    } catch (const CommError &error) {
        CHECK_EQ(std::string(error.what()), std::string("port 5 has no device"));
    }
    try {
        comm.CommPort(1);
        comm.Settings("9600,N,8");
        fail("a malformed settings string was taken", __FILE__, __LINE__);
    } catch (const CommError &error) {
        // The refused text has to be quoted in the message, which also shows that Settings threw
        // here and not the CommPort(1) before it.
        CHECK(std::string(error.what()).find("9600,N,8") != std::string::npos);
    }
    CHECK(!comm.PortOpen());
}

PLAIN_TEST(aMissingDeviceFailsWithTheSystemsReasonOnOneLine)
{
    // Every port number leads to the missing device, so CommPort and Settings pass and the failure
    // falls on the opening itself.
    MSComm comm([](int16_t) { return std::optional<std::string>(MISSING_DEVICE); });
    comm.CommPort(1);
    comm.Settings(INSTRUMENT_LINE_SETTINGS);
    for (int attempt = 0; attempt < 2; ++attempt) { // nothing is left open between tries
        Row row("attempt " + std::to_string(attempt + 1));
        try {
            comm.PortOpen(true);
            fail("opening a missing device succeeded", __FILE__, __LINE__);
        } catch (const CommError &error) {
            const std::string what = error.what();
            // The device name comes first, then the system's own words. On Windows those usually
            // end in a full stop and a line break, hence the checks that neither is left in the
            // message.
            const std::string prefix = "cannot open " + MISSING_DEVICE + ": ";
            CHECK_EQ(what.substr(0, prefix.size()), prefix);
            CHECK(what.size() > prefix.size() + 3); // a reason follows
            CHECK(what.find('\n') == std::string::npos);
            CHECK(what.find('\r') == std::string::npos);
            CHECK(what.back() != '.');
        }
        CHECK(!comm.PortOpen());
    }
    try {
        comm.Output("\x86");
        fail("a closed port took a byte", __FILE__, __LINE__);
    } catch (const CommError &) { }
}
