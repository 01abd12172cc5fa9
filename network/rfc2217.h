#pragma once

#include "line/line_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephra::rfc2217 {

// Telnet's command bytes (RFC 854) and the two options a client of a serial
// device server needs: binary transmission (RFC 856) and Com Port Control
// (RFC 2217).
inline constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                         SE = 240;
inline constexpr uint8_t BINARY = 0, COM_PORT = 44;

// What the client asks the server to set, in the order it asks.
enum class Setting { Dtr, Rts, Baud, DataSize, Parity, StopSize, FlowControl, Count };

// The client's side of one Telnet connection with a serial device server: a
// state machine with no clock and no socket, fed with what the server sent
// and answering with the bytes to send back. However long or malformed the
// input, it keeps a bounded state and its answers stay proportional to it.
//
// Setting a connection up goes through its phases on its own once open()
// named the line: the offers go out (Offering); once the server agreed to
// Com Port Control and answered both binary offers, receive()'s answer
// carries the line's settings (SettingLine); once the server acknowledged
// every setting the line needs, the connection is Ready, or Failed when it
// set something else or refused Com Port Control.
class Session
{
public:
    enum class Phase { Closed, Offering, SettingLine, Ready, Failed };

    // A sub-negotiation longer than this is read to its end and ignored: no
    // answer the client waits for comes near.
    static constexpr size_t MAX_SUBNEGOTIATION = 64;
    // The most of the server's own words kept (see serverText()).
    static constexpr size_t MAX_TEXT = 80;

    // Starts setting the connection up for this line: the offers, as
    // start() makes them.
    std::string open(const LineSettings &line);
    Phase phase() const { return phase_; }
    // Why the connection is not Ready: in Failed, the reason; before, what
    // the client still waits for ("no answer to the RFC 2217 offer in
    // time..."), for when the time is up.
    std::string whyNotReady() const;

    // The offers that open the negotiation: COM-PORT and binary both ways.
    std::string start();
    // Reads what the server sent (its data is discarded) and returns the
    // answers its option requests need.
    std::string receive(std::string_view bytes);
    // The requests that set the line: DTR on, RTS off, then speed, data
    // bits, parity, stop bits and no flow control.
    std::string configure(const LineSettings &line);

    // The server agreed to Com Port Control (it may have offered it first).
    bool comPortAgreed() const;
    // The server refused Com Port Control: it cannot set the line.
    bool comPortRefused() const;
    // Both binary offers have an answer, yes or no.
    bool binarySettled() const;
    bool acknowledged(Setting setting) const;
    // What the server acknowledged that differs from the request, as words
    // ("speed 115200 instead of 9600"); empty when all agree.
    std::string disagreement() const;

    // The printable end of what the server sent as data, at most MAX_TEXT
    // characters: a server that refuses a client often says why in words.
    std::string serverText() const;

    // Data as it goes on the connection: 0xFF doubled, and while binary
    // transmission is not agreed, CR followed by NUL (Telnet's NVT rule).
    std::string escape(std::string_view data) const;

private:
    enum class Parse { Data, Command, Option, Sub, SubCommand };
    enum class Side { No, Asked, Yes };
    struct Option
    {
        Side ours = Side::No; // we WILL
        Side theirs = Side::No; // they WILL
        bool refused = false; // the server said no to our offer
    };

    void noteText(uint8_t byte);
    void command(uint8_t byte, std::string &answer);
    void option(uint8_t verb, uint8_t code, std::string &answer);
    void subnegotiation();
    Option *wanted(uint8_t code);
    // Moves open()'s phases on after what the server sent.
    void advance(std::string &answer);
    std::string missingAcknowledgements() const;

    Phase phase_ = Phase::Closed;
    LineSettings line_;
    Parse parse_ = Parse::Data;
    uint8_t verb_ = 0;
    std::string sub_;
    std::string text_;
    bool subTooLong_ = false;
    Option binary_;
    Option comPort_;
    std::optional<LineSettings> requested_;
    std::array<std::optional<uint32_t>, static_cast<size_t>(Setting::Count)> acks_ {};
};

} // namespace zephra::rfc2217
