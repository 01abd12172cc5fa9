#pragma once

#include <chrono>
#include <string>

namespace zephra {

// What started an arrow's hold: a mouse button, or the hold key (Space) on
// the focused arrow.
enum class HoldInput { Mouse, Key };

// The few window-toolkit services that the key rules and the command sender
// rely on. The panel talks to the toolkit only through this, so the rules
// stay plain C++ and tests can record the box and the beep.
class Toolkit
{
public:
    virtual ~Toolkit() = default;

    // Modal box with an OK button only and no icon; returns once dismissed.
    virtual void messageBox(const std::string &message, const std::string &title) = 0;
    // One short system beep.
    virtual void beep() = 0;
    // Runs the handlers of pending events (re-entrantly); when there are
    // none, sleeps until the next event or the deadline, whichever comes
    // first, and runs that one. Returns the number of open windows. A
    // deadline already past only runs the pending events.
    virtual int waitForEventsUntil(std::chrono::steady_clock::time_point deadline) = 0;
    // Whether the input is still down, as the toolkit last saw it: any mouse
    // button, or the hold key.
    virtual bool inputDown(HoldInput input) const = 0;
};

} // namespace zephra
