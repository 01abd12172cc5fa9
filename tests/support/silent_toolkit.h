#pragma once

#include "ui/panel/qt_toolkit.h"

#include <functional>
#include <string>

namespace zephra::test {

// The real Qt toolkit with the box and the beep counted, never shown or
// sounded, and kept in no list: for runs of thousands of commands, where a
// record would grow.
struct SilentToolkit : QtToolkit
{
    void messageBox(const std::string &, const std::string &, const std::string &) override
    {
        ++boxes;
    }
    void beep() override { ++beeps; }

    int boxes = 0;
    int beeps = 0;
};

} // namespace zephra::test
