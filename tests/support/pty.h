#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <termios.h>

namespace zephra::test {

// A pseudo-terminal made by the test: the program under test opens the
// device path; the test reads what arrives from the other end. The test
// holds no descriptor of the device side itself.
class Pty
{
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    const std::string &devicePath() const { return device_; }
    int controller() const { return controller_; }

    // Reads until `count` bytes have arrived or the timeout ran out.
    std::vector<unsigned char> read(size_t count,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Everything that arrives within the quiet period (for "nothing was sent").
    std::vector<unsigned char> drain(std::chrono::milliseconds quiet
                                     = std::chrono::milliseconds(100));

    // The device side's line settings, as seen from the controlling side.
    termios lineSettings() const;

    // Closes the controlling side: the device disappears for its users.
    void closeController();

private:
    int controller_ = -1;
    std::string device_;
};

// Number of this process's open descriptors that refer to `path`.
int openDescriptorsOf(const std::string &path);

// Whether the exclusive-use flag is set on the terminal at `path`.
bool isExclusive(const std::string &path);

} // namespace zephra::test
