// zephra-sim: stands in for the instrument at the other end of the serial
// line. It makes a pseudo-terminal, prints the device path on the first line,
// and logs every byte that arrives with the keys that send it, flagging bytes
// sent with the wrong line settings and bytes no key sends.

#include "platform/stop_signals.h"
#include "sim/byte_check.h"
#include "sim/device_link.h"
#include "sim/sim_terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

using namespace zephra::sim;
using zephra::LineSettings;

constexpr const char *USAGE = "usage: zephra-sim [--link PATH]\n"
                              "       zephra-sim -h | --help | --version\n"
                              "  --link PATH  also make a symbolic link to the device at PATH\n"
                              "  -h, --help   show this help and exit\n"
                              "  --version    show the version and exit\n";

struct Options
{
    std::optional<std::string> linkPath;
    bool showHelp = false;
    bool showVersion = false;
};

// nullopt after printing why the command line was refused.
std::optional<Options> parseArguments(int argc, char *argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--link" && i + 1 < argc && argv[i + 1][0] != '\0') {
            options.linkPath = argv[++i];
        } else if ((argument == "-h" || argument == "--help") && argc == 2) {
            options.showHelp = true;
        } else if (argument == "--version" && argc == 2) {
            options.showVersion = true;
        } else {
            std::fprintf(stderr, "zephra-sim: unknown or incomplete option %s\n%s",
                         argument.c_str(), USAGE);
            return std::nullopt;
        }
    }
    return options;
}

void printLine(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout); // read line by line through a pipe
}

class Instrument
{
public:
    explicit Instrument(SimTerminal &terminal)
        : terminal_(terminal)
    { }

    void receiveAvailable()
    {
        for (uint8_t code : terminal_.readAvailable())
            receive(code);
    }

    // Takes in what is still on its way before stopping: the panel sends its
    // last byte just before it exits.
    void receiveRemaining()
    {
        pollfd pending {terminal_.controller(), POLLIN, 0};
        while (poll(&pending, 1, 50) > 0 && (pending.revents & POLLIN)) {
            const size_t before = received_;
            receiveAvailable();
            if (received_ == before)
                break;
        }
    }

    std::string summary() const
    {
        return "zephra-sim: " + std::to_string(received_) + " bytes received, "
            + std::to_string(flagged_) + " flagged";
    }

private:
    // The settings checked are those in force when the byte is read, a moment
    // after it was written: a sender that changes them in between is judged
    // by the new ones. The panel sets the line afresh for every byte.
    void receive(uint8_t code)
    {
        const LineSettings line = terminal_.lineSettings();
        const std::vector<std::string> faults = faultsOf(code, line);
        ++received_;
        if (!faults.empty())
            ++flagged_;
        printLine(logLine(clockTime(), code, faults));
    }

    SimTerminal &terminal_;
    size_t received_ = 0;
    size_t flagged_ = 0;
};

// Waits for bytes and the stop signal; returns the exit status.
int run(SimTerminal &terminal, int signals)
{
    Instrument instrument(terminal);
    pollfd watched[2] = {{terminal.controller(), POLLIN, 0}, {signals, POLLIN, 0}};
    int status = 0;
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "zephra-sim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (watched[0].revents & POLLIN)
            instrument.receiveAvailable();
        else if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Only a forced hang-up of the device gets here; waiting on would spin.
            std::fprintf(stderr, "zephra-sim: the terminal was hung up\n");
            status = 1;
            break;
        }
        if (watched[1].revents & POLLIN)
            break;
    }
    instrument.receiveRemaining();
    printLine(instrument.summary());
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::optional<Options> options = parseArguments(argc, argv);
    if (!options)
        return 2;
    if (options->showHelp || options->showVersion) {
        if (options->showHelp)
            std::fputs(USAGE, stdout);
        else
            std::printf("zephra-sim %s\n", ZEPHRA_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Ctrl-C, SIGTERM and a hang-up arrive as readable data on a descriptor,
    // so the main loop stops between two bytes, never inside one.
    const zephra::StopSignals stopSignals;
    if (stopSignals.descriptor() < 0) {
        std::fprintf(stderr, "zephra-sim: cannot watch for signals: %s\n", std::strerror(errno));
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN); // a closed log reader must not skip the cleanup
    try {
        SimTerminal terminal;
        std::unique_ptr<DeviceLink> link;
        if (options->linkPath)
            link = std::make_unique<DeviceLink>(*options->linkPath, terminal.devicePath());
        printLine(terminal.devicePath());
        return run(terminal, stopSignals.descriptor());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "zephra-sim: %s\n", error.what());
        return 1;
    }
}
