#pragma once

// The panel's eight arrows as the tests name them: the control, the name an
// assistive tool reads, the code a press repeats and the double-click's code.

namespace zephra::test {

struct Arrow
{
    const char *control;
    const char *name;
    int repeat, doubleClick;
};

inline constexpr Arrow ARROWS[] = {
    {"GRAT_UP_COM", "GRAT up", 100, 104},      {"GRAT_DWN_COM", "GRAT down", 102, 104},
    {"CUR_LEFT_COM", "CURSOR left", 132, 134}, {"CUR_RIGHT_COM", "CURSOR right", 130, 134},
    {"SHIFTUP_COM", "SHIFT up", 110, 114},     {"SHIFTDWN_COM", "SHIFT down", 112, 114},
    {"PHASE_CCW_COM", "PHASE left", 120, 124}, {"PHASE_CW_COM", "PHASE right", 122, 124},
};

} // namespace zephra::test
