#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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

    // From now on a thread of its own takes in what arrives, as soon as it
    // arrives, and read() and drain() hand it out. A device server flushes
    // the device when its client goes: on a real line that drops only what
    // the line has not sent, on a pseudo-terminal whatever its reader has
    // not read yet, so a test that reads late would see bytes lost that a
    // line would have sent. Nothing else may read the controlling side then.
    void readContinuously();

private:
    std::vector<unsigned char> readDirectly(size_t count, std::chrono::milliseconds timeout);
    std::vector<unsigned char> takeArrived(size_t count, std::chrono::milliseconds timeout);
    void takeIn();
    void stopReading();

    int controller_ = -1;
    std::string device_;

    std::thread reader_;
    int stopPipe_[2] = {-1, -1}; // written once to end the reader's wait
    std::mutex mutex_; // guards arrived_
    std::condition_variable arrival_;
    std::vector<unsigned char> arrived_;
};

// Number of this process's open descriptors that refer to `path`.
int openDescriptorsOf(const std::string &path);

// Whether the exclusive-use flag is set on the terminal at `path`.
bool isExclusive(const std::string &path);

} // namespace zephra::test
