#pragma once

#include "line/line_settings.h"

#include <optional>

#include <termios.h>

namespace zephra {

// The line speeds and character sizes as termios codes them, both ways.
std::optional<speed_t> speedOf(int baud);
int baudOf(speed_t speed); // 0 when the speed has no known value
tcflag_t sizeFlagOf(int dataBits);
int dataBitsOf(tcflag_t cflag);

// The line parameters a terminal configuration sets.
LineSettings lineSettingsOf(const termios &settings);

// The line parameters in force on the terminal `fd`; nullopt when it has none.
std::optional<LineSettings> lineSettingsOf(int fd);

} // namespace zephra
