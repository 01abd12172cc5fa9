/*
 * Opens a pseudo-terminal pair and lets a simulator act as the far end of a serial line. The
 * constructor does all the setup, so a constructed object has both descriptors open and the device
 * path filled in. Reading and the settings query both go through the controlling descriptor.
 */
#include "sim/sim_terminal.h"

#include "link/line_settings_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace zephra::sim {
namespace {

[[noreturn]] void fail(const std::string &step)
{
    // Runs before the constructor's handler closes anything, so errno still belongs to the failed
    // call.
    throw std::runtime_error(step + ": " + std::strerror(errno));
}

} // namespace

SimTerminal::SimTerminal()
{
    controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller_ < 0)
        fail("cannot create a pseudo-terminal (posix_openpt)");
    // A throwing constructor gets no destructor call, so the handler has to close the controlling
    // descriptor itself.
    try {
        if (::grantpt(controller_) != 0)
            fail("cannot create a pseudo-terminal (grantpt)");
        if (::unlockpt(controller_) != 0)
            fail("cannot create a pseudo-terminal (unlockpt)");
        char name[256] = {};
        if (::ptsname_r(controller_, name, sizeof name) != 0)
            fail("cannot name the pseudo-terminal (ptsname_r)");
        device_ = name;
        ::fcntl(controller_, F_SETFL, ::fcntl(controller_, F_GETFL) | O_NONBLOCK);
        // The device side opens only after grantpt and unlockpt. O_NOCTTY keeps it from becoming
        // this process's controlling terminal.
        deviceHold_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (deviceHold_ < 0)
            fail("cannot open " + device_);
    } catch (...) {
        ::close(controller_);
        throw;
    }
}

SimTerminal::~SimTerminal()
{
    ::close(deviceHold_);
    ::close(controller_);
}

LineSettings SimTerminal::lineSettings() const
{
    // On the controlling side this reports the device side's settings; a
    // terminal without any shows as an unknown speed, which is a fault.
    return lineSettingsOf(controller_).value_or(LineSettings {0, 'N', 8, 1});
}

std::vector<uint8_t> SimTerminal::readAvailable()
{
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    // Drains in chunks of up to 4096 bytes until a read yields nothing; the descriptor is
    // non-blocking, so that ends the loop instead of waiting.
    for (;;) {
        const ssize_t got = ::read(controller_, buffer, sizeof buffer);
        if (got > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            return bytes;
    }
}

} // namespace zephra::sim
