#include "send/program.h"

#include "line/line_settings.h"
#include "link/mscomm.h"
#include "panel/panel_state.h"
#include "panel/send_command.h"
#include "platform/stop_signals.h"
#include "send/key_words.h"
#include "send/port_choice.h"
#include "send/port_listing.h"
#include "send/send_options.h"
#include "send/send_plan.h"
#include "send/terminal_toolkit.h"
#include "session/session.h"
#include "settings/config_paths.h"
#include "settings/instrument.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>

namespace zephra::send {
namespace {

// Wrong words named one a line; the rest of a long run of them (a file
// that is no key list) only counted.
constexpr size_t WRONG_WORDS_NAMED = 5;

// Every word is checked before anything is sent: a call with one wrong
// word sends nothing.
std::optional<std::vector<KeyWord>> readWords(const std::vector<std::string> &words,
                                              std::ostream &err)
{
    std::vector<KeyWord> keys;
    size_t wrong = 0;
    for (const std::string &word : words) {
        auto parsed = parseKeyWord(word, wrong < WRONG_WORDS_NAMED);
        if (const auto *error = std::get_if<WordError>(&parsed)) {
            if (++wrong <= WRONG_WORDS_NAMED)
                err << "zephra-send: " << error->message << "\n";
        } else {
            keys.push_back(std::get<KeyWord>(parsed));
        }
    }
    if (wrong > WRONG_WORDS_NAMED)
        err << "zephra-send: and " << wrong - WRONG_WORDS_NAMED << " more words not understood\n";
    if (wrong > 0)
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

// The most a call may read from standard input: some 100 000 keys.
constexpr std::size_t MAX_INPUT_BYTES = 1 << 20;

// The keys of "-", read whole before any is checked or sent.
std::optional<std::vector<std::string>> inputWords(std::istream &in, std::ostream &err)
{
    std::string text(MAX_INPUT_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        err << "zephra-send: -: standard input cannot be read\n";
        return std::nullopt;
    }
    if (text.size() > MAX_INPUT_BYTES) {
        err << "zephra-send: -: more than " << MAX_INPUT_BYTES / 1024 << " KB on standard input\n";
        return std::nullopt;
    }
    auto words = splitKeyWords(text);
    if (words.empty()) {
        err << "zephra-send: -: no key on standard input\n";
        return std::nullopt;
    }
    return words;
}

std::string folderOf(const SendOptions &options)
{
    return instrumentConfigDir(defaultConfigDir(), options.instrument);
}

// An instrument is set up by the panel (zephra --instrument NAME): a name
// with no folder is most likely a slip, and its ports would have no device.
std::optional<std::string> unknownInstrument(const SendOptions &options)
{
    if (!options.instrument || options.mode == Mode::Help || options.mode == Mode::Version
        || instrumentIsSetUp(defaultConfigDir(), *options.instrument))
        return std::nullopt;
    std::string known;
    for (const std::string &name : instrumentsIn(defaultConfigDir()))
        known += (known.empty() ? "" : ", ") + name;
    return "--instrument " + *options.instrument + ": no such instrument in " + defaultConfigDir()
        + "; " + (known.empty() ? "none is set up there yet" : "the instruments there are " + known)
        + " (zephra --instrument NAME sets one up)";
}

// The codes of a call as they go out, a line each. Output that cannot be
// written (a reader gone, a full disk) ends the listing, not the call: the
// rest is sent as planned, and why the listing stopped is said once at the
// end.
class Listing
{
public:
    Listing(std::ostream &out, bool wanted)
        : out_(out)
        , wanted_(wanted)
    { }

    void add(const Step &step)
    {
        if (!wanted_ || failed_)
            return;
        errno = 0;
        if (!(out_ << int {step.code} << " " << step.name << std::endl)) {
            failed_ = true;
            error_ = errno;
        }
    }

    void reportEnd(std::ostream &err) const
    {
        if (!failed_)
            return;
        err << "zephra-send: standard output cannot be written"
            << (error_ != 0 ? std::string(" (") + std::strerror(error_) + ")" : std::string())
            << "; the codes sent after that are not listed" << std::endl;
    }

private:
    std::ostream &out_;
    bool wanted_;
    bool failed_ = false;
    int error_ = 0;
};

int send(const SendOptions &options, std::istream &in, std::ostream &out, std::ostream &err)
{
    std::vector<std::string> words = options.words;
    if (options.wordsFromInput()) {
        auto read = inputWords(in, err);
        if (!read)
            return usageError({}, err);
        words = std::move(*read);
    }
    const auto keys = readWords(words, err);
    if (!keys)
        return usageError({}, err);
    const LinePace pace(*parseLineSettings(INSTRUMENT_LINE_SETTINGS));
    auto plan = planCall(*keys, pace);
    if (const auto *message = std::get_if<std::string>(&plan))
        return usageError(*message, err);
    auto target = chooseTarget(options.port, options.device, folderOf(options), err);
    if (const auto *message = std::get_if<std::string>(&target))
        return usageError(*message, err);
    const Target &port = std::get<Target>(target);

    // Ctrl-C, SIGTERM and a hang-up let the byte on its way finish and the
    // port close before the program stops.
    const StopSignals stopSignals;
    TerminalView view(err);
    SessionConfig config;
    config.configDir = folderOf(options);
    config.resolver = resolverOf(port);
    Session session(view, std::move(config));
    session.usePort(port.port);
    // The line is this call's from its first byte to its last.
    session.claimLine(true);
    Listing listing(out, !options.quiet);
    const bool sent = runCall(*keys, std::get<std::vector<Step>>(plan), session, view, pace,
                              [&](const Step &step) { listing.add(step); });
    session.claimLine(false);
    listing.reportEnd(err);
    // What was reported sent reaches the line before the call ends.
    session.finishLine();
    if (!session.waitForLine())
        return EXIT_SEND_FAILED; // the reason was reported
    if (sent)
        return EXIT_SENT;
    if (const int signal = StopSignals::received(); signal != 0) {
        err << "zephra-send: stopped; the rest of the call was not sent" << std::endl;
        endBySignal(signal);
    }
    return EXIT_SEND_FAILED; // the reason was reported
}

// An answer that did not reach its reader (a full disk) is a
// failure: a script must not take a missing listing for an empty one.
int answered(std::ostream &out, std::ostream &err)
{
    errno = 0;
    if (out.flush())
        return EXIT_SENT;
    const int error = errno;
    err << "zephra-send: cannot write the answer"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return EXIT_SEND_FAILED;
}

int check(const SendOptions &options, std::ostream &out, std::ostream &err)
{
    auto target = chooseTarget(options.port, options.device, folderOf(options), err);
    if (const auto *message = std::get_if<std::string>(&target))
        return usageError(*message, err);
    return checkTarget(std::get<Target>(target), out, err) ? EXIT_SENT : EXIT_SEND_FAILED;
}

} // namespace

int runProgram(const std::vector<std::string> &arguments, std::istream &in, std::ostream &out,
               std::ostream &err)
{
    ignoreBrokenPipe();
    auto parsed = parseSendOptions(arguments);
    if (const auto *error = std::get_if<UsageError>(&parsed))
        return usageError(error->message, err);
    const SendOptions &options = std::get<SendOptions>(parsed);
    if (const auto unknown = unknownInstrument(options))
        return usageError(*unknown, err);
    switch (options.mode) {
    case Mode::Help:
        out << usageText();
        return answered(out, err);
    case Mode::Version:
        out << "zephra-send " << ZEPHRA_VERSION << "\n";
        return answered(out, err);
    case Mode::ListPorts:
        if (options.json)
            listPortsJson(findSerialDevices(), portMapIn(folderOf(options), err), out);
        else
            listPorts(findSerialDevices(), portMapIn(folderOf(options), err), out);
        return answered(out, err);
    case Mode::Check:
        return check(options, out, err);
    case Mode::Send:
        break;
    }
    return send(options, in, out, err);
}

} // namespace zephra::send
