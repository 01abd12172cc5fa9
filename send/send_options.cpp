/*
 * Turns the command line into a SendOptions or the first UsageError met, splits key text into
 * words and builds the help text. parseSendOptions walks the arguments once and shares its index
 * with valueOf, which moves it on when an option's value is the next argument. Rules between
 * options wait for checkCombination after the walk, except that setMode refuses a second,
 * different mode as soon as it comes. Help and version leave the walk at once and skip those
 * checks.
 */
#include "send/send_options.h"

#include "platform/byte_order_mark.h"
#include "send/key_words.h"
#include "send/shown_text.h"
#include "settings/instrument.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace zephra::send {
namespace {

// Read only for the suggestions in unknownOption; parseSendOptions compares with literals of its
// own. A new option needs both, and its line in usageText.
constexpr std::array OPTIONS {"--port", "--device", "--instrument", "--quiet",  "--list-ports",
                              "--json", "--check",  "--help",       "--version"};

UsageError unknownOption(const std::string &option)
{
    const std::vector<std::string> names(OPTIONS.begin(), OPTIONS.end());
    // Cut at '=', so that --prot=COM1: is compared and shown as --prot; without one, find gives
    // npos and the whole option stays.
    const std::string name = option.substr(0, option.find('='));
    std::string message = shownText(name) + ": no such option";
    const auto close = closeMatches(name, names, 2);
    // Two matches read "; did you mean A or B?"; none leaves the message without a question mark.
    for (size_t i = 0; i < close.size(); ++i)
        message += (i == 0 ? "; did you mean " : " or ") + close[i];
    return {message + (close.empty() ? "" : "?")};
}

// "--port COM1:", "--port=COM1:", "-p COM1:" or "-pCOM1:"; nullopt when the
// value is missing.
std::optional<std::string> valueOf(const std::vector<std::string> &arguments, size_t &index)
{
    const std::string &argument = arguments[index];
    // A short option's value starts at its third character: -pCOM1: gives COM1:. A bare -p takes
    // the next argument and moves index, so that the caller's loop does not read it again as a
    // key.
    if (!argument.starts_with("--"))
        return argument.size() > 2         ? std::optional(argument.substr(2))
            : index + 1 < arguments.size() ? std::optional(arguments[++index])
                                           : std::nullopt;
    const size_t equals = argument.find('=');
    // --port= gives an empty string here, not nullopt; the caller decides whether empty will do.
    if (equals != std::string::npos)
        return argument.substr(equals + 1);
    // The next argument is taken whatever it looks like, even with a leading dash.
    if (index + 1 < arguments.size())
        return arguments[++index];
    return std::nullopt;
}

// Mode::Send, the default, counts as no mode chosen yet: --check twice passes, --check with
// --list-ports does not.
std::optional<UsageError> setMode(SendOptions &options, Mode mode, const std::string &option)
{
    if (options.mode != Mode::Send && options.mode != mode)
        return UsageError {option + ": cannot be combined with the other options given"};
    options.mode = mode;
    return std::nullopt;
}

// Starts from fresh options, so nothing read before --help or --version carries over.
SendOptions only(Mode mode)
{
    SendOptions options;
    options.mode = mode;
    return options;
}

// The first rule broken gives the message, so their order matters: --list-ports with "-" and SIZE
// gets the complaint about "-", not the one about keys.
std::optional<UsageError> checkCombination(const SendOptions &options)
{
    if (options.port && options.device)
        return UsageError {"--port and --device: give one of them"};
    const bool listing = options.mode == Mode::ListPorts;
    if (listing && (options.port || options.device))
        return UsageError {"--list-ports takes no port: it lists them all"};
    if (options.mode == Mode::Send && options.words.empty())
        return UsageError {"no key given"};
    if (options.json && !listing)
        return UsageError {"--json: only with --list-ports"};
    // A "-" given after "--" counts too, since words does not keep how it came in.
    const auto dash = std::find(options.words.begin(), options.words.end(), "-");
    if (dash != options.words.end() && options.words.size() > 1)
        return UsageError {"-: reads the keys from standard input, so it must be the only key"};
    if ((options.mode == Mode::Check || listing) && !options.words.empty())
        return UsageError {shownText(options.words.front())
                           + ": no keys with --check or --list-ports; nothing is sent then"};
    return std::nullopt;
}

} // namespace

std::variant<SendOptions, UsageError> parseSendOptions(const std::vector<std::string> &arguments)
{
    SendOptions options;
    bool onlyWords = false;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string &argument = arguments[index];
        const std::string name = argument.substr(0, argument.find('='));
        std::optional<UsageError> error;
        // After "--" each argument is a key, even --quiet, and the branches below are no longer
        // reached.
        if (onlyWords || !argument.starts_with('-')) {
            options.words.push_back(argument);
        } else if (argument == "--") {
            onlyWords = true;
        } else if (argument == "-") {
            options.words.push_back(argument);
        } else if (name == "--port" || name == "--device" || argument.starts_with("-p")
                   || argument.starts_with("-d")) {
            // A long option's second character is a dash, so the -p and -d prefixes cannot match
            // it.
            const bool port = name == "--port" || argument.starts_with("-p");
            auto &target = port ? options.port : options.device;
            // Given twice, the last value stands.
            target = valueOf(arguments, index);
            if (!target || target->empty())
                return UsageError {(port ? "--port" : "--device") + std::string(": needs a value")};
        } else if (name == "--instrument") {
            // Unlike a port, an empty name is not refused as missing: it goes on to
            // instrumentNameProblem.
            options.instrument = valueOf(arguments, index);
            if (!options.instrument)
                return UsageError {"--instrument: needs a name"};
            if (const auto problem = instrumentNameProblem(*options.instrument))
                return UsageError {"--instrument " + shownText(*options.instrument) + ": "
                                   + *problem};
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "--list-ports") {
            error = setMode(options, Mode::ListPorts, argument);
        } else if (argument == "--check") {
            error = setMode(options, Mode::Check, argument);
        } else if (argument == "--help" || argument == "-h") {
            // Arguments after this one are not looked at, but a mistake before it has already been
            // returned.
            return only(Mode::Help);
        } else if (argument == "--version") {
            return only(Mode::Version);
        } else {
            return unknownOption(argument);
        }
        // Set by setMode alone; the other branches return their errors directly.
        if (error)
            return *error;
    }
    if (const auto error = checkCombination(options))
        return *error;
    return options;
}

std::vector<std::string> splitKeyWords(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream lines(withoutByteOrderMark(text));
    for (std::string line; std::getline(lines, line);) {
        // The '#' needs no space before it: SIZE#big gives SIZE. A carriage return left by getline
        // is white space to >>, so it stays out of the words.
        std::istringstream inLine(line.substr(0, line.find('#')));
        for (std::string word; inLine >> word;)
            words.push_back(word);
    }
    return words;
}

std::string usageText()
{
    std::string text
        = "Usage: zephra-send [--instrument NAME] [--port COM1:|1..4 | --device PATH] [--quiet]\n"
          "                  KEY... | -\n"
          "       zephra-send [--instrument NAME] --list-ports [--json]\n"
          "       zephra-send [--instrument NAME] --check [--port COM1:|1..4 | --device PATH]\n"
          "\n"
          "Sends the ZEPHRA panel's keys to the instrument, one command byte each, exactly\n"
          "as the panel does. The keys of one call follow the panel's rules from its start:\n"
          "STORE SIZE sends 72, R'CALL GRAT-UP 82, EXT-REF EXT-REF EXT-REF 90 90 91.\n"
          "\n"
          "  -p, --port PORT      COM1: to COM4: (also COM1 or 1), through ports.conf\n"
          "  -d, --device PATH    the serial device itself\n"
          "                       (neither: the port last chosen in the panel)\n"
          "  --instrument NAME    the settings and ports.conf of the panel started with\n"
          "                       zephra --instrument NAME\n"
          "  -q, --quiet          print nothing for the bytes sent\n"
          "  --list-ports         list the serial devices and the COM port mapped to each\n"
          "  --json               with --list-ports: the list as JSON, for scripts\n"
          "  --check              open, lock, set up and close the port; send nothing\n"
          "  --help, --version\n"
          "\n"
          "KEY is a key's name (case does not matter; a space may be written as a hyphen;\n"
          "RCALL spares quoting R'CALL in a shell),\n"
          "its control name (CHOP_COM), or a command code as a number, sent as it is.\n"
          "An arrow sends its repeat code once; ARROW:500ms or ARROW:2s holds it for that\n"
          "long (one code per character time of the line); ARROW:double sends its\n"
          "double-click code. A single - reads the keys from standard input (white space\n"
          "between them, # to the end of a line a comment), all checked before any is sent.\n"
          "\n"
          "Keys:  ";
    // The column the next character goes to, counted from 1: "Keys:  " and the indent of later
    // lines both fill 7. A four-letter name and its space move it to 13. Wrapping above 79 keeps a
    // line of names within 78 characters.
    size_t column = 8;
    for (const KeyName &key : keyNames()) {
        const std::string name = key.name + (key.arrow ? "[:LENGTH|:double]" : "");
        if (column + name.size() + 1 > 79) {
            text += "\n       ";
            column = 8;
        }
        text += " " + name;
        column += name.size() + 1;
    }
    // These numbers repeat the EXIT_ constants of send/program.h and must change with them.
    return text + "\n\nExit status: 0 sent, 1 a send failed, 2 bad usage (nothing sent).\n";
}

} // namespace zephra::send
