#pragma once

#include <algorithm>
#include <chrono>
#include <iostream>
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
protected:
    // Each line of text on standard error after "program: ".
    static void reportLines(const char *program, const std::string &text);

public:
public:
    virtual ~Toolkit() = default;

    // Modal box with an OK button only and no icon; returns once dismissed.
    // Details, where given, say why: the user may show them in the box.
    virtual void messageBox(const std::string &message, const std::string &title,
                            const std::string &details)
        = 0;
    // Writes why something failed where this program's user reads it (standard
    // error, each line after the program's own name).
    virtual void report(const std::string &lines) = 0;
    // One short system beep.
    virtual void beep() = 0;
    // Runs the handlers of pending events (re-entrantly); when there are
    // none, sleeps until the next event or the deadline, whichever comes
    // first, and runs that one. Returns the number of open windows. A
    // deadline already past only runs the pending events. It may return
    // before the deadline.
    virtual int waitForEventsUntil(std::chrono::steady_clock::time_point deadline) = 0;
    // The clock that deadlines are on.
    virtual std::chrono::steady_clock::time_point now() const
    {
        return std::chrono::steady_clock::now();
    }
    // Whether the input is still down, as the toolkit last saw it: any mouse
    // button, or the hold key.
    virtual bool inputDown(HoldInput input) const = 0;
};

inline void Toolkit::reportLines(const char *program, const std::string &text)
{
    std::string lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines += std::string(program) + ": " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    std::cerr << lines << std::flush; // one write, whole lines
}

} // namespace zephra
