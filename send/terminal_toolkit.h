#pragma once

#include "panel/toolkit.h"

#include <chrono>

namespace zephra::send {

// A reader that went away (`| head -1`) makes writes to standard output
// fail instead of ending the program midway, with the line still claimed.
void ignoreBrokenPipe();

// Ctrl-C, SIGTERM and a hang-up let the byte on its way finish and the port
// close before the program stops: stopSignal() then tells which came (0
// while none did).
void catchStopSignals();
int stopSignal();

// Ends the program by the signal that stopped it, as the caller expects of
// a program interrupted, once everything is closed.
[[noreturn]] void endByStopSignal();

// The toolkit of a program without a window: a box says nothing (its
// reason was reported, in the program's own words), the beep is silent, and
// there are no events to run.
class TerminalToolkit : public Toolkit
{
public:
    void messageBox(const std::string &message, const std::string &title,
                    const std::string &details) override;
    void report(const std::string &lines) override { reportLines("zephra-send", lines); }
    void beep() override { }
    // Nothing can come but a signal, which only ends the program: sleep,
    // perhaps less (the caller looks again), never more than a millisecond
    // beyond the deadline.
    int waitForEventsUntil(std::chrono::steady_clock::time_point deadline) override;
    bool inputDown(HoldInput) const override { return false; }
};

// An arrow held for a given number of repetitions: the hold loop sleeps
// until each is due, and asks inputDown() whether the key is still down.
class TimedHold : public TerminalToolkit
{
public:
    explicit TimedHold(int repetitions)
        : repetitions_(repetitions)
    { }

    void sentOne() { ++sent_; }
    // Let go after the last repetition, or when the program is told to stop.
    bool inputDown(HoldInput) const override { return sent_ < repetitions_ && stopSignal() == 0; }

private:
    int repetitions_;
    int sent_ = 0;
};

} // namespace zephra::send
