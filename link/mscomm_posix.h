#pragma once

#include "link/mscomm.h"

#include <termios.h>

namespace zephra {

// The line configuration the POSIX serial layer last handed to the system.
const termios &appliedTermios(const MSComm &comm);

} // namespace zephra
