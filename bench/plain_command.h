#pragma once

namespace zephra::bench {

// The system's own way to send one command, the reference the panel is
// measured against: open, configure raw at the instrument's line settings,
// write the byte, wait for it to leave when `drain` (tcdrain), close.
bool plainCommand(const char *path, unsigned char byte, bool drain);

} // namespace zephra::bench
