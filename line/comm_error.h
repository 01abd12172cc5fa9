#pragma once

#include <stdexcept>
#include <string>

namespace zephra {

// A failed serial operation: the device, the step that failed ("open",
// "write to") and why. what() says it in one sentence: "cannot open
// /dev/ttyUSB0: permission denied". An error with no device (a port that
// has none) is just its reason.
class CommError : public std::runtime_error
{
public:
    explicit CommError(const std::string &why)
        : CommError({}, {}, why)
    { }
    CommError(std::string device, std::string step, std::string why)
        : std::runtime_error(device.empty() ? why : "cannot " + step + " " + device + ": " + why)
        , device_(std::move(device))
        , step_(std::move(step))
        , why_(std::move(why))
    { }

    const std::string &device() const { return device_; }
    const std::string &step() const { return step_; }
    const std::string &why() const { return why_; }

private:
    std::string device_, step_, why_;
};

} // namespace zephra
