#pragma once

#include "ui/panel/qt_toolkit.h"

#include <functional>
#include <string>

namespace zephra::test {

// The real Qt toolkit with the box and the beep counted, never shown or
// sounded, and kept in no list: for runs of thousands of commands, where a
// record would grow. onDoEvents runs in every pass of the event pump (where
// a benchmark plays the user).
struct SilentToolkit : QtToolkit
{
    void messageBox(const std::string &, const std::string &, const std::string &) override
    {
        ++boxes;
    }
    void beep() override { ++beeps; }
    int waitForEventsUntil(std::chrono::steady_clock::time_point deadline) override
    {
        const int openWindows = QtToolkit::waitForEventsUntil(deadline);
        if (onDoEvents)
            onDoEvents();
        return openWindows;
    }

    int boxes = 0;
    int beeps = 0;
    std::function<void()> onDoEvents;
};

} // namespace zephra::test
