// zephra-web's command line: addresses to listen on, and the combinations
// it refuses before touching a file or a socket.

#include "plain_check.h"
#include "web/options.h"

#include <string>
#include <vector>

namespace {

using namespace zephra::web;
using namespace zephra::plain;

// Checks parseListen on single addresses and parseOptions on whole command lines, using tables of
// cases walked in a loop. An address row gives what must come out, or nullptr when the text must
// be refused; a command-line row gives part of the expected problem, or "" when the line must be
// taken. The checks after the second loop look into the resulting options: repeated addresses, the
// role and the idle time.
PLAIN_TEST(listenAddresses)
{
    struct Case
    {
        const char *text;
        const char *address; // nullptr: refused
        int port;
    };
    // The port's edges are here: 0 and 65535 are taken, 65536 is refused. Brackets are dropped
    // from the result, so "[::1]:0" gives the address "::1".
    const Case cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080},
        {"[::1]:0", "::1", 0},
        {"[::]:8443", "::", 8443},
        {"localhost:65535", "localhost", 65535},
        {"::1:8080", nullptr, 0}, // IPv6 without brackets
        {"127.0.0.1", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {":8080", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:80x", nullptr, 0},
        {"127.0.0.1:-1", nullptr, 0},
        {"[::1:8080", nullptr, 0},
    };
    for (const Case &test : cases) {
        Row row(test.text);
        const auto listen = parseListen(test.text);
        CHECK_EQ(listen.has_value(), test.address != nullptr);
        // A refused text has no value to read; the port 0 in those rows only fills the field.
        if (listen) {
            CHECK_EQ(listen->address, test.address);
            CHECK_EQ(listen->port, test.port);
        }
    }
}

PLAIN_TEST(commandLinesTakenAndRefused)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char *problemHolds; // "" when taken
    };
    // An idle time of 0 is a whole number but too small, so it expects another message than 1.5,
    // -5 and 99999999999 do.
    const Case cases[] = {
        {{"--listen", "127.0.0.1:0", "--listen", "[::1]:0"}, ""},
        {{"--instrument", "BENCH-2", "--listen=127.0.0.1:8080", "--https"}, ""},
        {{"--add-user", "ann", "--role", "admin"}, ""},
        {{"--remove-user", "ann"}, ""},
        {{"--list-users"}, ""},
        {{}, "--listen"},
        {{"--listen"}, "needs a value"},
        {{"--listen", "nowhere"}, "not ADDRESS:PORT"},
        {{"--add-user", "ann"}, "--role"},
        {{"--add-user", "ann", "--role", "root"}, "one of viewer"},
        {{"--role", "admin", "--list-users"}, "--role goes with --add-user"},
        {{"--add-user", "-x", "--role", "admin"}, "does not start with"},
        {{"--add-user", "a b", "--role", "admin"}, "user name"},
        {{"--add-user", "ann", "--role", "admin", "--remove-user", "bob"}, "one of"},
        {{"--listen", "127.0.0.1:0", "--cert", "c.pem"}, "go together"},
        {{"--instrument", "../x", "--list-users"}, "--instrument"},
        {{"--frobnicate"}, "unknown option"},
        {{"--listen", "127.0.0.1:0", "--session-idle", "0"}, "at least 1"},
        {{"--listen", "127.0.0.1:0", "--session-idle", "1.5"}, "whole number"},
        {{"--listen", "127.0.0.1:0", "--session-idle", "-5"}, "whole number"},
        {{"--listen", "127.0.0.1:0", "--session-idle=99999999999"}, "whole number"},
    };
    for (const Case &test : cases) {
        std::string joined;
        for (const std::string &argument : test.arguments)
            joined += argument + " ";
        Row row(joined);
        const ParsedOptions parsed = parseOptions(test.arguments);
        // find("") succeeds at position 0 of any string, so a taken line needs the exact
        // comparison; the substring test would let any problem pass.
        if (std::string(test.problemHolds).empty())
            CHECK_EQ(parsed.problem, "");
        else
            CHECK(parsed.problem.find(test.problemHolds) != std::string::npos);
    }
    // Repeated --listen options add up in the order given, so the second one's port 9 stands at
    // index 1.
    const ParsedOptions both = parseOptions({"--listen", "127.0.0.1:0", "--listen", "[::1]:9"});
    CHECK_EQ(both.options.server.listen.size(), 2u);
    CHECK_EQ(both.options.server.listen[1].port, 9);
    CHECK(parseOptions({"--add-user", "ann", "--role", "viewer"}).options.role == Role::Viewer);
    // Without --session-idle the time is 30 minutes.
    CHECK(parseOptions({"--listen", "127.0.0.1:0"}).options.server.sessionIdle
          == std::chrono::minutes(30));
    // The option's bare number counts seconds.
    CHECK(
        parseOptions({"--listen", "127.0.0.1:0", "--session-idle", "90"}).options.server.sessionIdle
        == std::chrono::seconds(90));
}

} // namespace
