#pragma once

#include "send/key_words.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace zephra {
class Session;
struct LineSettings;
} // namespace zephra

namespace zephra::send {

// How fast a line carries characters: a held arrow repeats once per
// character time, the pace of a real line.
class LinePace
{
public:
    explicit LinePace(const LineSettings &line);
    // Repetitions that fit in a hold of this length (at least one).
    int repetitionsIn(std::chrono::milliseconds hold) const;
    // One character's time: a hold's repetitions are that far apart.
    std::chrono::nanoseconds character() const { return character_; }

private:
    std::chrono::nanoseconds character_; // one character's time on the wire
    int baud_;
    int bits_; // start, data, parity and stop bits
};

// One code to put on the line, `repetitions` times.
struct Step
{
    uint8_t code;
    std::string name; // what sends it: "SHIFT up", "STORE then SIZE"
    int repetitions = 1;
    bool held = false; // an arrow's repeat, sent through the panel's hold loop
};

// The codes a call sends, by the panel's rules from its start state: STORE
// and R'CALL arm the next memory key or GRAT arrow, EXT REF steps its cycle.
// A message instead when STORE or R'CALL is left with nothing to act on.
std::variant<std::vector<Step>, std::string> planCall(const std::vector<KeyWord> &words,
                                                      const LinePace &pace);

// Plays the call's words on the session, as a person would on the panel, in
// order and at least one character time apart; a hold sends the steps'
// planned repetitions on the line's schedule, then lets go. Calls `sent`
// with the step of each byte as it goes out. Stops at the first failed send,
// returning false (the session has then told why), and between two bytes
// when a stop signal came (StopSignals::received()).
class TerminalView;
bool runCall(const std::vector<KeyWord> &words, const std::vector<Step> &steps, Session &session,
             TerminalView &view, const LinePace &pace,
             const std::function<void(const Step &)> &sent);

} // namespace zephra::send
