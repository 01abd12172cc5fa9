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
    bool inputDown(HoldInput) const override { return true; }
};

// The real Qt toolkit, with a silent box and beep, and a hook that runs in
// every pass of the event pump (where a benchmark plays the user).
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

    std::function<void()> onDoEvents;
};

} // namespace zephra::bench
