/*
 * Negotiates Telnet options with a serial device server and sets its serial line through Com Port
 * Control. open() returns the offers to send; from then on receive() takes the server's bytes one
 * at a time through a parser whose state lasts between calls, updates the option states and
 * acknowledgements, and lets advance() move the phase. The caller sends whatever open() and
 * receive() return, or the negotiation stands still. configure() records what was asked for, and
 * disagreement() compares the acknowledgements with it. Outgoing data goes through escape(), which
 * depends on the negotiated state of binary mode.
 */
#include "network/rfc2217.h"

#include <cctype>
#include <utility>

namespace zephra::rfc2217 {
namespace {

// Com Port Control's commands from the client; the server answers each with
// the same number plus 100 and the value it took.
constexpr uint8_t SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4,
                  SET_CONTROL = 5, SERVER_OFFSET = 100;
constexpr uint8_t PARITY_NONE = 1, PARITY_ODD = 2, PARITY_EVEN = 3;
constexpr uint8_t CONTROL_NO_FLOW = 1, CONTROL_DTR_ON = 8, CONTROL_DTR_OFF = 9, CONTROL_RTS_ON = 11,
                  CONTROL_RTS_OFF = 12;
constexpr uint8_t CR = 13, NUL = 0;

// Built from a list of chars, so the code 0 of BINARY stays in the string as a byte; a C string
// would end there.
std::string verb(uint8_t what, uint8_t code)
{
    return {static_cast<char>(IAC), static_cast<char>(what), static_cast<char>(code)};
}

// Inside a sub-negotiation IAC is doubled too.
void appendEscaped(std::string &out, uint8_t byte)
{
    // A value byte of 255 goes out as 255 255, so the server does not take it for the start of the
    // closing IAC SE.
    out += static_cast<char>(byte);
    if (byte == IAC)
        out += static_cast<char>(IAC);
}

// Frames one request as IAC SB COM_PORT command value IAC SE. Data size 8 becomes 255 250 44 2 8
// 255 240. Only the value needs escaping, as the commands are small numbers.
std::string comPortCommand(uint8_t command, std::initializer_list<uint8_t> value)
{
    std::string out = {static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(COM_PORT),
                       static_cast<char>(command)};
    for (uint8_t byte : value)
        appendEscaped(out, byte);
    out += static_cast<char>(IAC);
    out += static_cast<char>(SE);
    return out;
}

// Any letter other than 'O' and 'E' counts as no parity.
uint8_t parityCode(char parity)
{
    return parity == 'O' ? PARITY_ODD : parity == 'E' ? PARITY_EVEN : PARITY_NONE;
}

// A Setting is the position of its entry in acks_ and in the table of names, so the order of the
// enum matters to both.
size_t index(Setting setting)
{
    return static_cast<size_t>(setting);
}

} // namespace

std::string Session::open(const LineSettings &line)
{
    // Kept for later: the settings go out only from advance(), once the server has agreed.
    line_ = line;
    phase_ = Phase::Offering;
    return start();
}

// Runs once at the end of each receive(), after all its bytes are parsed, and moves on by at most
// one phase. Ready and Failed are left only through open().
void Session::advance(std::string &answer)
{
    if (phase_ == Phase::Offering) {
        // Agreement in either direction outweighs a refusal: a server may decline our WILL and
        // still offer the option itself.
        if (comPortRefused() && !comPortAgreed())
            phase_ = Phase::Failed;
        else if (comPortAgreed() && binarySettled()) {
            answer += configure(line_);
            phase_ = Phase::SettingLine;
        }
    } else if (phase_ == Phase::SettingLine && missingAcknowledgements().empty()) {
        // All needed acknowledgements are in, so what counts now is whether their values match the
        // request.
        phase_ = disagreement().empty() ? Phase::Ready : Phase::Failed;
    }
}

std::string Session::whyNotReady() const
{
    switch (phase_) {
    case Phase::Closed:
        return "not opened";
    case Phase::Offering:
        return comPortAgreed()
            ? "no answer to the offer of binary mode in time"
            : "no answer to the RFC 2217 offer in time (not an RFC 2217 server?)";
    case Phase::SettingLine:
        return "the server did not acknowledge " + missingAcknowledgements() + " in time";
    case Phase::Ready:
        return {};
    case Phase::Failed:
        break;
    }
    // Failed is reached in two ways. requested_ is set by configure(), so without it the server
    // refused before any setting was sent; with it, an acknowledged value differs.
    return requested_ ? "the server set " + disagreement()
                      : "the server refuses RFC 2217 (Com Port Control)";
}

// Settings the line cannot do without. A server whose serial side has no
// modem lines (a pseudo-terminal behind ser2net) never acknowledges DTR and
// RTS, so those are asked for but not awaited.
std::string Session::missingAcknowledgements() const
{
    static constexpr Setting REQUIRED[] = {Setting::Baud, Setting::DataSize, Setting::Parity,
                                           Setting::StopSize, Setting::FlowControl};
    // In the order of Setting, DTR and RTS included although they are not required, so that
    // index() finds the right name.
    static const char *const NAMES[]
        = {"DTR", "RTS", "speed", "data bits", "parity", "stop bits", "flow control"};
    std::string missing;
    for (Setting setting : REQUIRED)
        if (!acknowledged(setting))
            missing += (missing.empty() ? "" : ", ") + std::string(NAMES[index(setting)]);
    return missing;
}

std::string Session::start()
{
    std::string out;
    for (Option *option : {&comPort_, &binary_}) {
        const uint8_t code = option == &comPort_ ? COM_PORT : BINARY;
        // Only what is not yet agreed or asked is offered, so a server that spoke first is not
        // asked again. On a fresh session the result is 255 251 44, 255 253 44, 255 251 0, 255 253
        // 0.
        if (option->ours == Side::No && !option->refused) {
            option->ours = Side::Asked;
            out += verb(WILL, code);
        }
        if (option->theirs == Side::No) {
            option->theirs = Side::Asked;
            out += verb(DO, code);
        }
    }
    return out;
}

// A command may be split between two calls: with 255 at the end of one and 253 44 at the start of
// the next, parse_ and verb_ carry it over.
std::string Session::receive(std::string_view bytes)
{
    std::string answer;
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        switch (parse_) {
        case Parse::Data:
            if (byte == IAC)
                parse_ = Parse::Command;
            else
                noteText(byte);
            break;
        case Parse::Command:
            command(byte, answer);
            break;
        case Parse::Option:
            // An option code ends the three-byte command, so the next byte is data again.
            parse_ = Parse::Data;
            option(verb_, byte, answer);
            break;
        case Parse::Sub:
            if (byte == IAC)
                parse_ = Parse::SubCommand;
            else if (sub_.size() < MAX_SUBNEGOTIATION)
                sub_ += c;
            else
                subTooLong_ = true;
            break;
        case Parse::SubCommand:
            if (byte == IAC) { // a doubled 0xFF inside the sub-negotiation
                parse_ = Parse::Sub;
                if (sub_.size() < MAX_SUBNEGOTIATION)
                    sub_ += c;
                else
                    subTooLong_ = true;
            } else if (byte == SE) {
                parse_ = Parse::Data;
                subnegotiation();
            } else {
                // Cut short by another command: drop what came so far.
                sub_.clear();
                subTooLong_ = false;
                // The byte after IAC is itself the new command. command() sets parse_ in every
                // case, so the parser does not stay in SubCommand.
                command(byte, answer);
            }
            break;
        }
    }
    advance(answer);
    return answer;
}

// The data is not the instrument's business; only the server's last words
// are kept, for the reason when it closes the connection ("Port already in
// use").
void Session::noteText(uint8_t byte)
{
    // Line breaks and other controls become one space between words.
    const char c = std::isprint(byte) != 0 ? static_cast<char>(byte) : ' ';
    // "Port\r\nin use" is kept as "Port in use": CR gives the space, and LF finds one already
    // there.
    if (c == ' ' && (text_.empty() || text_.back() == ' '))
        return;
    // Drops the oldest character, so the last MAX_TEXT characters stay.
    if (text_.size() >= MAX_TEXT)
        text_.erase(0, 1);
    text_ += c;
}

std::string Session::serverText() const
{
    // Dropping old characters can leave a space in front, and a line break leaves one at the end;
    // both are trimmed here.
    const auto first = text_.find_first_not_of(' ');
    const auto last = text_.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text_.substr(first, last - first + 1);
}

void Session::command(uint8_t byte, std::string &)
{
    switch (byte) {
    case WILL:
    case WONT:
    case DO:
    case DONT:
        // The verb waits here for the option code, which is the next byte and may come in a later
        // call.
        verb_ = byte;
        parse_ = Parse::Option;
        break;
    case SB:
        sub_.clear();
        subTooLong_ = false;
        parse_ = Parse::Sub;
        break;
    default: // IAC IAC (a data byte), NOP, GA and the like: nothing to do
        parse_ = Parse::Data;
        break;
    }
}

// Null stands for an option the client does not want, which option() declines.
Session::Option *Session::wanted(uint8_t code)
{
    return code == COM_PORT ? &comPort_ : code == BINARY ? &binary_ : nullptr;
}

// RFC 1143's rules, for two options the client wants and all others it
// declines: a request is answered only when it changes the state, so two
// sides never answer each other for ever.
void Session::option(uint8_t what, uint8_t code, std::string &answer)
{
    Option *option = wanted(code);
    switch (what) {
    // For a DO after our own WILL the state is Asked: it is the answer to our offer and gets no
    // reply. Only a DO that comes unasked, in state No, is answered with WILL.
    case DO:
        if (!option)
            answer += verb(WONT, code);
        else if (option->ours == Side::No)
            answer += verb(WILL, code);
        // The state changes only after the reply was chosen, because the reply depends on the old
        // state.
        if (option)
            option->ours = Side::Yes;
        break;
    case DONT:
        if (option && option->ours == Side::Yes)
            answer += verb(WONT, code);
        if (option) {
            // Only a DONT that answers our offer is a refusal; one that ends an agreed option is
            // confirmed with WONT instead. Once set, the flag stays.
            option->refused = option->refused || option->ours == Side::Asked;
            option->ours = Side::No;
        }
        break;
    // Mirrors DO for the server's side: a WILL in state Asked answers our DO and gets no reply.
    case WILL:
        if (!option)
            answer += verb(DONT, code);
        else if (option->theirs == Side::No)
            answer += verb(DO, code);
        if (option)
            option->theirs = Side::Yes;
        break;
    case WONT:
        if (option && option->theirs == Side::Yes)
            answer += verb(DONT, code);
        if (option)
            option->theirs = Side::No;
        break;
    default:
        break;
    }
}

void Session::subnegotiation()
{
    // Takes the buffer and leaves it empty, whichever way the method ends.
    const std::string body = std::exchange(sub_, {});
    // The flag is tested first so that it is reset each time. Three bytes are the least that make
    // sense: option, command and one value byte, which value[0] below relies on. Acknowledgements
    // are ignored while nothing was requested.
    if (std::exchange(subTooLong_, false) || body.size() < 3
        || static_cast<uint8_t>(body[0]) != COM_PORT || !requested_)
        return;
    const auto command = static_cast<uint8_t>(body[1]);
    const std::string value = body.substr(2);
    const auto first = static_cast<uint8_t>(value[0]);
    switch (command) {
    case SERVER_OFFSET + SET_BAUDRATE:
        // The speed comes as four bytes, highest first: 0 0 37 128 is 37 * 256 + 128 = 9600. With
        // any other length the speed stays unacknowledged.
        if (value.size() == 4) {
            uint32_t baud = 0;
            for (char byte : value)
                baud = baud << 8 | static_cast<uint8_t>(byte);
            acks_[index(Setting::Baud)] = baud;
        }
        break;
    case SERVER_OFFSET + SET_DATASIZE:
        acks_[index(Setting::DataSize)] = first;
        break;
    case SERVER_OFFSET + SET_PARITY:
        acks_[index(Setting::Parity)] = first;
        break;
    case SERVER_OFFSET + SET_STOPSIZE:
        acks_[index(Setting::StopSize)] = first;
        break;
    // DTR, RTS and flow control share this one command, so the value tells which of them is meant:
    // 8 is DTR, 12 is RTS, 1 is flow control.
    case SERVER_OFFSET + SET_CONTROL:
        if (first == CONTROL_DTR_ON || first == CONTROL_DTR_OFF)
            acks_[index(Setting::Dtr)] = first;
        else if (first == CONTROL_RTS_ON || first == CONTROL_RTS_OFF)
            acks_[index(Setting::Rts)] = first;
        else if (first >= 1 && first <= 3) // outbound flow control: none, XON/XOFF, hardware
            acks_[index(Setting::FlowControl)] = first;
        break;
    default: // notifications of line and modem state, flow control: not used
        break;
    }
}

std::string Session::configure(const LineSettings &line)
{
    requested_ = line;
    // Acknowledgements of an earlier request must not count for this one.
    acks_ = {};
    const auto baud = static_cast<uint32_t>(line.baud);
    return comPortCommand(SET_CONTROL, {CONTROL_DTR_ON})
        + comPortCommand(SET_CONTROL, {CONTROL_RTS_OFF})
        + comPortCommand(SET_BAUDRATE,
                         {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                          static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)})
        + comPortCommand(SET_DATASIZE, {static_cast<uint8_t>(line.dataBits)})
        + comPortCommand(SET_PARITY, {parityCode(line.parity)})
        + comPortCommand(SET_STOPSIZE, {static_cast<uint8_t>(line.stopBits)})
        + comPortCommand(SET_CONTROL, {CONTROL_NO_FLOW});
}

// One direction is enough: the server accepted our WILL or offered the option itself.
bool Session::comPortAgreed() const
{
    return comPort_.ours == Side::Yes || comPort_.theirs == Side::Yes;
}

bool Session::comPortRefused() const
{
    return comPort_.refused;
}

// A refusal leaves No and an acceptance Yes; only Asked still waits. Before start() both sides are
// No, which counts as settled too.
bool Session::binarySettled() const
{
    return binary_.ours != Side::Asked && binary_.theirs != Side::Asked;
}

bool Session::acknowledged(Setting setting) const
{
    return acks_[index(setting)].has_value();
}

// Covers only what was acknowledged: a setting without an answer is left to
// missingAcknowledgements(), and DTR and RTS are not compared.
std::string Session::disagreement() const
{
    if (!requested_)
        return {};
    const LineSettings &line = *requested_;
    const auto differs = [this](Setting setting, uint32_t wanted) {
        const auto &ack = acks_[index(setting)];
        return ack && *ack != wanted;
    };
    // Reads the acknowledgement without a test, so it may be used only after differs() returned
    // true for the same setting.
    const auto took = [this](Setting setting) { return std::to_string(*acks_[index(setting)]); };
    std::string words;
    const auto add
        = [&words](const std::string &text) { words += (words.empty() ? "" : ", ") + text; };
    if (differs(Setting::Baud, static_cast<uint32_t>(line.baud)))
        add("speed " + took(Setting::Baud) + " instead of " + std::to_string(line.baud));
    if (differs(Setting::DataSize, static_cast<uint32_t>(line.dataBits)))
        add("data bits " + took(Setting::DataSize) + " instead of "
            + std::to_string(line.dataBits));
    if (differs(Setting::Parity, parityCode(line.parity)))
        add("parity code " + took(Setting::Parity) + " instead of "
            + std::to_string(parityCode(line.parity)));
    if (differs(Setting::StopSize, static_cast<uint32_t>(line.stopBits)))
        add("stop bits code " + took(Setting::StopSize) + " instead of "
            + std::to_string(line.stopBits));
    if (differs(Setting::FlowControl, CONTROL_NO_FLOW))
        add("flow control code " + took(Setting::FlowControl) + " instead of none");
    return words;
}

std::string Session::escape(std::string_view data) const
{
    // Only our own direction matters for what we send; the server's binary mode concerns the data
    // it sends.
    const bool binary = binary_.ours == Side::Yes;
    std::string out;
    out.reserve(data.size() + 1);
    // Without binary mode the bytes 65 255 13 become 65 255 255 13 0; with it, 65 255 255 13.
    for (const char c : data) {
        out += c;
        if (static_cast<uint8_t>(c) == IAC)
            out += c;
        else if (!binary && static_cast<uint8_t>(c) == CR)
            out += static_cast<char>(NUL);
    }
    return out;
}

} // namespace zephra::rfc2217
