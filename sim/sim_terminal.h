#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "line/line_settings.h"

namespace zephra::sim {

// The instrument's end of a new pseudo-terminal. Programs open devicePath()
// as their serial port; the simulator reads what they send from controller().
//
// The simulator holds a descriptor of the device side itself (never read):
// without it, the controlling side reports a hang-up without end while no
// program has the device open, and waiting on it would spin.
class SimTerminal
{
public:
    // Throws std::runtime_error naming the failed step.
    SimTerminal();
    ~SimTerminal();
    SimTerminal(const SimTerminal &) = delete;
    SimTerminal &operator=(const SimTerminal &) = delete;

    const std::string &devicePath() const { return device_; }
    int controller() const { return controller_; }

    // The device side's line settings as they are now.
    LineSettings lineSettings() const;

    // Whatever has arrived, without waiting; empty when nothing.
    std::vector<uint8_t> readAvailable();

private:
    int controller_ = -1;
    int deviceHold_ = -1;
    std::string device_;
};

} // namespace zephra::sim
