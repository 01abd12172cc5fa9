#include "app/command_line.h"

#include <algorithm>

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

const Option *findOption(const std::string &argument)
{
    const auto found = std::find_if(std::begin(OPTIONS), std::end(OPTIONS),
                                    [&](const Option &option) { return argument == option.name; });
    return found == std::end(OPTIONS) ? nullptr : found;
}

CommandLine refuse(std::string why)
{
    return {CommandLine::Action::Refuse, std::move(why)};
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string> &arguments)
{
    for (const std::string &argument : arguments) {
        if (findOption(argument))
            continue;
        if (!argument.empty() && argument.front() == '-')
            return refuse("unknown option '" + argument + "'");
        return refuse("unexpected argument '" + argument + "'");
    }
    if (arguments.empty())
        return {};
    // "--help --version" is as unclear as a typo.
    if (arguments.size() > 1)
        return refuse("one option at a time");
    return {findOption(arguments.front())->action, {}};
}

std::string usageText()
{
    return "usage: zephra [-h | --help | --version]\n"
           "Opens the remote front panel of the ZEPHRA instrument: each key sends its\n"
           "command byte on the serial port chosen under OPTIONS, SET COM PORT.\n"
           "\n"
           "  -h, --help   show this help and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Settings and the port map (ports.conf) live in $XDG_CONFIG_HOME/zephra,\n"
           "usually ~/.config/zephra. See zephra(1).\n";
}

std::string versionText()
{
    return "zephra " ZEPHRA_VERSION "\n";
}

} // namespace zephra
