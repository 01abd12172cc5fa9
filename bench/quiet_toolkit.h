#pragma once

#include "panel/qt_toolkit.h"
#include "panel/toolkit.h"

#include <functional>

namespace zephra::bench {

// No window toolkit at all: the box and the beep do nothing. For timing the
// command alone.
struct SilentToolkit : Toolkit
{
    void messageBox(const std::string &, const std::string &) override { }
    void beep() override { }
    int doEvents() override { return 1; }
    int waitForEventsUntil(std::chrono::steady_clock::time_point) override { return 1; }
    bool mouseButtonDown() const override { return true; }
};

// The real Qt toolkit, with a silent box and beep, and a hook that runs in
// every pass of the event pump and after every wait for events (where a
// benchmark plays the user).
struct QuietQtToolkit : QtToolkit
{
    void messageBox(const std::string &, const std::string &) override { }
    void beep() override { }
    int doEvents() override
    {
        if (onDoEvents)
            onDoEvents();
        return QtToolkit::doEvents();
    }
    int waitForEventsUntil(std::chrono::steady_clock::time_point deadline) override
    {
        const int openWindows = QtToolkit::waitForEventsUntil(deadline);
        if (onDoEvents)
            onDoEvents();
        return openWindows;
    }

    std::function<void()> onDoEvents;
};

} // namespace zephra::bench
