/*
 * Turns the command line into a checked Options value, or into one message saying why it is
 * refused. parseOptions walks the arguments from left to right, finds the value that belongs to an
 * option and hands both to takeOption, which checks the value on the spot and stores it. Rules
 * that span several options wait for checkCombination after the last argument, because options may
 * come in any order. The first problem ends the walk with the options half filled, so a caller
 * must look at the problem before using them.
 */
#include "web/options.h"

#include "settings/instrument.h"

#include <algorithm>
#include <charconv>

namespace zephra::web {

const char *const USAGE
    = R"(Usage: zephra-web [--instrument NAME] --listen ADDRESS:PORT... [--cert FILE --key FILE] [--https]
                  [--session-idle SECONDS]
       zephra-web [--instrument NAME] --add-user NAME --role viewer|controller|admin
       zephra-web [--instrument NAME] --remove-user NAME
       zephra-web [--instrument NAME] --list-users

The ZEPHRA panel in a browser. Serves plain HTTP on loopback addresses and
HTTPS on any other (with --cert and --key, or a certificate it makes in the
instrument's folder); --https serves HTTPS on loopback too. A login not used
for --session-idle seconds (1800 unless given) ends. --add-user reads the
password without echo from the terminal, or as one line from standard input.
)";

std::optional<Listen> parseListen(const std::string &text)
{
    // The last colon parts host from port, since an IPv6 address has colons of its own.
    // "[::1]:8080" gives the host "[::1]", stored as "::1", and the port 8080, while "::1:8080"
    // leaves "::1" without brackets and is refused. The host is not checked to be an address here;
    // that happens when the server turns it into one.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.back() != ']' || host.size() < 3)
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt; // an IPv6 address goes in brackets
    }
    const std::string digits = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Three failures meet here: no digits or a number too big for unsigned, text left over as in
    // "80x", and a number such as 70000 that fits unsigned but is no port. Port 0 passes and lets
    // the system choose.
    if (error != std::errc() || end != digits.data() + digits.size() || port > 65535)
        return std::nullopt;
    return Listen {host, static_cast<unsigned short>(port)};
}

namespace {

// A whole number of seconds, at least one.
std::optional<std::chrono::seconds> parseSeconds(const std::string &text)
{
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds == 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

bool setCommand(Options &options, Command command, std::string &problem)
{
    // Serve is the default, so it doubles as "no command given yet". --add-user after
    // --remove-user is refused, while the same command twice passes and the later name stands.
    if (options.command != Command::Serve && options.command != command) {
        problem = "give one of --add-user, --remove-user and --list-users";
        return false;
    }
    options.command = command;
    return true;
}

// Takes one option and its value; false when it is refused.
bool takeOption(Options &options, const std::string &option, const std::string *value,
                std::string &problem)
{
    static const std::vector<std::string> WITH_VALUE {"--instrument",  "--listen",      "--cert",
                                                      "--key",         "--add-user",    "--role",
                                                      "--remove-user", "--session-idle"};
    const bool needsValue
        = std::find(WITH_VALUE.begin(), WITH_VALUE.end(), option) != WITH_VALUE.end();
    if (needsValue && !value) {
        problem = option + " needs a value";
        return false;
    }
    if (option == "--instrument") {
        if (const auto why = instrumentNameProblem(*value)) {
            problem = "--instrument " + *value + ": " + *why;
            return false;
        }
        options.instrument = *value;
    } else if (option == "--listen") {
        const auto listen = parseListen(*value);
        if (!listen) {
            problem = "--listen " + *value + ": not ADDRESS:PORT (an IPv6 address in brackets)";
            return false;
        }
        options.server.listen.push_back(*listen);
    } else if (option == "--cert") {
        options.server.certificate = *value;
    } else if (option == "--key") {
        options.server.key = *value;
    } else if (option == "--session-idle") {
        const auto seconds = parseSeconds(*value);
        if (!seconds) {
            problem = "--session-idle " + *value + ": a whole number of seconds, at least 1";
            return false;
        }
        options.server.sessionIdle = *seconds;
    } else if (option == "--https") {
        options.server.httpsEverywhere = true;
    } else if (option == "--add-user" || option == "--remove-user") {
        if (const auto why = userNameProblem(*value)) {
            problem = option + " " + *value + ": " + *why;
            return false;
        }
        options.user = *value;
        return setCommand(options, option == "--add-user" ? Command::AddUser : Command::RemoveUser,
                          problem);
    } else if (option == "--role") {
        options.role = roleNamed(*value);
        if (!options.role) {
            problem = "--role " + *value + ": one of viewer, controller and admin";
            return false;
        }
    } else if (option == "--list-users") {
        return setCommand(options, Command::ListUsers, problem);
    } else if (option == "--help" || option == "-h") {
        // Set directly rather than through setCommand, so help and version win over a command
        // given earlier. parseOptions then returns at once, which is why "--help" works without a
        // --listen.
        options.command = Command::Help;
    } else if (option == "--version") {
        options.command = Command::Version;
    } else {
        problem = "unknown option " + option;
        return false;
    }
    return true;
}

std::string checkCombination(const Options &options)
{
    if (options.command == Command::AddUser && !options.role)
        return "--add-user needs --role viewer, controller or admin";
    if (options.command != Command::AddUser && options.role)
        return "--role goes with --add-user";
    if (options.command == Command::Serve && options.server.listen.empty())
        return "give at least one --listen ADDRESS:PORT";
    // The two differ in emptiness exactly when one of them was given without the other. setUpTls
    // relies on this: it looks at the certificate alone to decide whether both files are there.
    if (options.server.certificate.empty() != options.server.key.empty())
        return "--cert and --key go together";
    return {};
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string> &arguments)
{
    ParsedOptions parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> inlineValue;
        // The split is at the first equals sign, so "--cert=a=b" gives the option "--cert" and the
        // value "a=b".
        if (const size_t equals = option.find('=');
            option.starts_with("--") && equals != std::string::npos) {
            inlineValue = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        // The next argument is a candidate value unless it starts with two dashes: "--listen
        // --https" leaves --listen without a value and gets "needs a value". A value that does
        // start with two dashes has to be given with an equals sign.
        const std::string *value = inlineValue                                  ? &*inlineValue
            : (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) ? &arguments[i + 1]
                                                                                : nullptr;
        const bool usesNext = !inlineValue && value
            && (option != "--https" && option != "--list-users" && option != "--help"
                && option != "-h" && option != "--version");
        if (!takeOption(parsed.options, option, usesNext || inlineValue ? value : nullptr,
                        parsed.problem))
            return parsed;
        if (parsed.options.command == Command::Help || parsed.options.command == Command::Version)
            return parsed;
        if (usesNext)
            ++i;
    }
    parsed.problem = checkCombination(parsed.options);
    return parsed;
}

} // namespace zephra::web
