#pragma once

#include "session/session_view.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace zephra::send {

// A reader that went away (`| head -1`) makes writes to standard output
// fail instead of ending the program midway, with the line still claimed.
void ignoreBrokenPipe();

// What zephra-send shows of its session: a box says nothing (its reason was
// reported, in the program's own words), the beep is silent, and each byte
// sent is passed on. The program waits for its line itself
// (Session::waitForLine), so a wake asks for nothing.
class TerminalView : public SessionView
{
public:
    // Failures are reported on `err`.
    explicit TerminalView(std::ostream &err)
        : err_(err)
    { }

    void changed() override { }
    void box(const std::string &, const std::string &, const std::string &) override
    {
        ++failures; // the panel's upper-case box text is the panel's
    }
    void beep() override { }
    void report(const std::string &lines) override;
    void sent(uint8_t code) override
    {
        if (onSent)
            onSent(code);
    }
    void wake() override { }

    std::function<void(uint8_t code)> onSent;
    int failures = 0; // commands that failed

private:
    std::ostream &err_;
};

// Sleeps until `deadline` and not much longer: on Windows with a
// high-resolution timer, not the system's 15.6 ms tick.
void sleepUntil(std::chrono::steady_clock::time_point deadline);

} // namespace zephra::send
