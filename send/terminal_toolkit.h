#pragma once

#include "panel/toolkit.h"

#include <chrono>
#include <functional>

namespace zephra::send {

// The toolkit of a program without a window: a message box is a line on
// standard error, the beep is silent, and there are no events to run.
class TerminalToolkit : public Toolkit
{
public:
    void messageBox(const std::string &message, const std::string &title) override;
    void beep() override { }
    int doEvents() override { return 1; }
    bool mouseButtonDown() const override { return false; }
};

// An arrow held for a given number of repetitions, each due at its own time
// after the first: the hold loop asks doEvents() before every repetition,
// which waits until it is due, and mouseButtonDown() whether the key is
// still down.
class TimedHold : public TerminalToolkit
{
public:
    using Schedule = std::function<std::chrono::nanoseconds(int index)>;
    TimedHold(int repetitions, Schedule dueAfterFirst);

    int doEvents() override;
    bool mouseButtonDown() const override { return started_ <= repetitions_; }

private:
    int repetitions_;
    Schedule dueAfterFirst_;
    int started_ = 0; // repetitions the loop has asked for so far
    std::chrono::steady_clock::time_point first_;
};

} // namespace zephra::send
