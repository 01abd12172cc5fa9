#pragma once

#include <string>

namespace zephra::sim {

// A symbolic link to the simulator's device at a fixed path, so that a port
// map can name it before the simulator runs. Removed again on destruction,
// unless something else has taken its place meanwhile.
class DeviceLink
{
public:
    // Throws std::runtime_error when the link cannot be made. A dangling
    // symbolic link (left by a simulator that was killed) is replaced;
    // anything else already at `path` is left alone and refused.
    DeviceLink(std::string path, std::string target);
    ~DeviceLink();
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

private:
    std::string path_;
    std::string target_;
};

} // namespace zephra::sim
