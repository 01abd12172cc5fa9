/*
 * Sorts the arguments, left to right in one pass, into help and version requests, an instrument
 * name, and Qt options with their values. The first argument that fits none of these, or lacks its
 * value, ends the pass with a refusal. Help and version requests are gathered on the way and
 * judged after the pass, so "--help foo" is refused and shows no help. The lookups return pointers
 * into constant tables, which stay valid for the whole run.
 */
#include "app/command_line.h"

#include "settings/instrument.h"

#include <algorithm>
#include <string_view>

namespace zephra {
namespace {

struct Option
{
    const char *name;
    CommandLine::Action action;
};

constexpr Option OPTIONS[] = {
    {"-h", CommandLine::Action::ShowHelp},
    {"--help", CommandLine::Action::ShowHelp},
    {"--version", CommandLine::Action::ShowVersion},
};

// Matches the whole argument, so "--help=x" finds nothing here and ends up refused as an unknown
// option.
const Option *findOption(const std::string &argument)
{
    const auto found = std::find_if(std::begin(OPTIONS), std::end(OPTIONS),
                                    [&](const Option &option) { return argument == option.name; });
    return found == std::end(OPTIONS) ? nullptr : found;
}

// The options every Qt program takes (QGuiApplication's, QApplication's and
// the X11 platform's), which QApplication removes from argv itself. Qt also
// takes them with two dashes.
struct QtOption
{
    std::string_view name;
    bool takesValue;
    bool valueAfterEquals; // also "-style=Fusion"
};

constexpr QtOption QT_OPTIONS[] = {
    {"-platform", true, false},
    {"-platformpluginpath", true, false},
    {"-platformtheme", true, false},
    {"-plugin", true, false},
    {"-qwindowgeometry", true, false},
    {"-qwindowicon", true, false},
    {"-qwindowtitle", true, false},
    {"-session", true, false},
    {"-display", true, false},
    {"-geometry", true, false},
    {"-name", true, false},
    {"-title", true, false},
    {"-visual", true, false},
    {"-style", true, true},
    {"-stylesheet", true, true},
    {"-qmljsdebugger", false, true},
    {"-reverse", false, false},
    {"-widgetcount", false, false},
    {"-nograb", false, false},
    {"-dograb", false, false},
    {"-sync", false, false},
};

// A null option means no match. valueAttached tells the parser that the value came after '=', so
// the next argument is not part of this option.
struct QtMatch
{
    const QtOption *option = nullptr;
    bool valueAttached = false;
};

QtMatch findQtOption(std::string_view argument)
{
    // Dropping one dash lets a single table serve both spellings: "--style=Fusion" is looked up as
    // "-style=Fusion".
    if (argument.starts_with("--"))
        argument.remove_prefix(1);
    for (const QtOption &option : QT_OPTIONS) {
        if (argument == option.name)
            return {&option, false};
        // The '=' must come right after the name. "-stylesheet=a.qss" also starts with "-style",
        // but has 's' at index 6, so the search goes on to its own entry.
        if (option.valueAfterEquals && argument.starts_with(option.name)
            && argument.size() > option.name.size() && argument[option.name.size()] == '=')
            return {&option, true};
    }
    return {};
}

// Starts from a fresh CommandLine, so an instrument or Qt flags noted before the refusal are
// dropped.
CommandLine refuse(std::string why)
{
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.refusal = std::move(why);
    return line;
}

void noteQtOption(CommandLine &line, std::string_view name)
{
    // Expects the table's one-dash name, not the argument as typed. The |= keeps a flag set by an
    // earlier option.
    line.qtPlatformGiven |= name == "-platform";
    line.qtStyleGiven |= name == "-style";
    line.qtGeometryGiven |= name == "-qwindowgeometry" || name == "-geometry";
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string> &arguments)
{
    CommandLine line;
    std::vector<const Option *> requests;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string &argument = arguments[index];
        if (const Option *option = findOption(argument)) {
            requests.push_back(option);
            continue;
        }
        if (argument == "--instrument" || argument.starts_with("--instrument=")) {
            std::string name;
            // "--instrument=" gives an empty name, which goes to the name check like any other.
            // Cutting at the first '=' keeps "a=b" whole in "--instrument=a=b". The separate form
            // takes the next argument even if it starts with a dash.
            if (argument.size() > std::string_view("--instrument").size())
                name = argument.substr(argument.find('=') + 1);
            else if (index + 1 < arguments.size())
                name = arguments[++index];
            else
                return refuse("option '--instrument' needs a name");
            if (line.instrument)
                return refuse("one instrument at a time");
            if (const auto problem = instrumentNameProblem(name))
                return refuse("--instrument '" + name + "': " + *problem);
            line.instrument = name;
            continue;
        }
        if (const QtMatch qt = findQtOption(argument); qt.option) {
            // The order of the tests matters: index moves on only when the value is a separate
            // argument. Skipping it keeps "-title -h" from being read as a request for help.
            if (qt.option->takesValue && !qt.valueAttached && ++index >= arguments.size())
                return refuse("option '" + argument + "' needs a value");
            noteQtOption(line, qt.option->name);
            continue;
        }
        // An empty argument has no front(), so it is tested first and refused as unexpected.
        if (!argument.empty() && argument.front() == '-')
            return refuse("unknown option '" + argument + "'");
        return refuse("unexpected argument '" + argument + "'");
    }
    if (requests.empty())
        return line;
    // "--help --version" is as unclear as a typo; Qt's options and an
    // instrument are of no concern to either answer.
    if (requests.size() > 1)
        return refuse("one option at a time");
    line.action = requests.front()->action;
    return line;
}

std::string usageText()
{
    return "usage: zephra [--instrument NAME] [Qt options]\n"
           "       zephra -h | --help | --version\n"
           "Opens the remote front panel of the ZEPHRA instrument: each key sends its\n"
           "command byte on the serial port chosen under OPTIONS, SET COM PORT.\n"
           "\n"
           "  --instrument NAME  keep this instrument's settings, port map and window\n"
           "                     place apart, in the folder NAME of the configuration\n"
           "                     folder, and show NAME in the title\n"
           "  -h, --help         show this help and exit\n"
           "  --version          show the version and exit\n"
           "\n"
           "Qt's standard options are taken too (-style, -platform, -display, -reverse,\n"
           "-qwindowgeometry, ...).\n"
           "\n"
           "Settings and the port map (ports.conf) live in $XDG_CONFIG_HOME/zephra,\n"
           "usually ~/.config/zephra. See zephra(1).\n";
}

std::string versionText()
{
    return "zephra " ZEPHRA_VERSION "\n";
}

} // namespace zephra
