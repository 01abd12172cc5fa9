#include "send/program.h"

#include "link/line_settings.h"
#include "link/mscomm.h"
#include "panel/panel_state.h"
#include "send/key_words.h"
#include "send/port_choice.h"
#include "send/port_listing.h"
#include "send/send_options.h"
#include "send/send_plan.h"
#include "send/terminal_toolkit.h"
#include "settings/config_paths.h"

#include <ostream>

namespace zephra::send {
namespace {

// Every word is checked before anything is sent: a call with one wrong
// word sends nothing.
std::optional<std::vector<KeyWord>> readWords(const std::vector<std::string> &words,
                                              std::ostream &err)
{
    std::vector<KeyWord> keys;
    bool allRead = true;
    for (const std::string &word : words) {
        auto parsed = parseKeyWord(word);
        if (const auto *error = std::get_if<WordError>(&parsed)) {
            err << "zephra-send: " << error->message << "\n";
            allRead = false;
        } else {
            keys.push_back(std::get<KeyWord>(parsed));
        }
    }
    if (!allRead)
        return std::nullopt;
    return keys;
}

int usageError(const std::string &message, std::ostream &err)
{
    if (!message.empty())
        err << "zephra-send: " << message << "\n";
    err << "zephra-send: nothing sent; see zephra-send --help\n";
    return EXIT_USAGE;
}

int send(const SendOptions &options, std::ostream &out, std::ostream &err)
{
    const auto keys = readWords(options.words, err);
    if (!keys)
        return usageError({}, err);
    const LinePace pace(*parseLineSettings(INSTRUMENT_LINE_SETTINGS));
    auto plan = planCall(*keys, pace);
    if (const auto *message = std::get_if<std::string>(&plan))
        return usageError(*message, err);
    auto target = chooseTarget(options.port, options.device, defaultConfigDir(), err);
    if (const auto *message = std::get_if<std::string>(&target))
        return usageError(*message, err);
    const Target &port = std::get<Target>(target);

    catchStopSignals();
    PanelState state;
    state.PORT_NUMBER = port.port;
    MSComm comm([&port](int16_t) { return std::optional<std::string>(port.device); });
    const bool sent
        = runPlan(std::get<std::vector<Step>>(plan), state, comm, pace, [&](const Step &step) {
              if (!options.quiet)
                  out << int {step.code} << " " << step.name << std::endl;
          });
    if (sent)
        return EXIT_SENT;
    if (stopSignal() != 0) {
        err << "zephra-send: stopped; the rest of the call was not sent" << std::endl;
        endByStopSignal();
    }
    if (const auto hint = permissionHint(port.device))
        err << "zephra-send: " << *hint << "\n";
    err << "zephra-send: stopped; the rest of the call was not sent\n";
    return EXIT_SEND_FAILED;
}

int check(const SendOptions &options, std::ostream &out, std::ostream &err)
{
    auto target = chooseTarget(options.port, options.device, defaultConfigDir(), err);
    if (const auto *message = std::get_if<std::string>(&target))
        return usageError(*message, err);
    return checkTarget(std::get<Target>(target), out, err) ? EXIT_SENT : EXIT_SEND_FAILED;
}

} // namespace

int runProgram(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err)
{
    auto parsed = parseSendOptions(arguments);
    if (const auto *error = std::get_if<UsageError>(&parsed))
        return usageError(error->message, err);
    const SendOptions &options = std::get<SendOptions>(parsed);
    switch (options.mode) {
    case Mode::Help:
        out << usageText();
        return EXIT_SENT;
    case Mode::Version:
        out << "zephra-send " << ZEPHRA_VERSION << "\n";
        return EXIT_SENT;
    case Mode::ListPorts:
        listPorts(findSerialDevices(), portMapIn(defaultConfigDir(), err), out);
        return EXIT_SENT;
    case Mode::Check:
        return check(options, out, err);
    case Mode::Send:
        break;
    }
    return send(options, out, err);
}

} // namespace zephra::send
