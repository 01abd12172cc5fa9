#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zephra {

// A failed serial operation; what() names the device and the system's reason.
class CommError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Tells which device a port number stands for; nullopt when none.
using PortResolver = std::function<std::optional<std::string>(int16_t port)>;

// The serial port behind the panel: the four operations a command uses, in
// the order it uses them (CommPort, Settings, PortOpen, Output). The port is
// held open only between PortOpen(true) and PortOpen(false); every way out
// of a failure closes it. What each platform does its own way is in a file of
// its own (link/mscomm_p.h says which part).
class MSComm
{
public:
    struct Options
    {
        // Where UUCP lock files ("LCK..<name>") of other programs are looked
        // for; POSIX only.
        std::vector<std::string> lockDirs {"/var/lock", "/run/lock"};
        // Longest wait for a write or a drain before it counts as a failure.
        std::chrono::milliseconds writeTimeout {2000};
    };

    explicit MSComm(PortResolver resolver);
    MSComm(PortResolver resolver, Options options);
    ~MSComm();
    MSComm(const MSComm &) = delete;
    MSComm &operator=(const MSComm &) = delete;

    // Chooses the port; throws CommError when the number names no device.
    void CommPort(int16_t port);
    // The device the chosen port stands for; empty when it names none.
    const std::string &DevicePath() const;

    // Sets the line parameters; throws CommError when the string is malformed.
    void Settings(const std::string &settings);

    // Opens (true) or closes (false) the port. Opening locks the device,
    // configures the line and sets the modem lines; throws CommError on any
    // failure, leaving the port closed. Closing never throws.
    void PortOpen(bool open);
    bool PortOpen() const;

    // Writes the bytes as they are, one per character, and waits until the
    // driver has sent them; throws CommError on failure or timeout.
    void Output(const std::string &bytes);

    // The next Output hands its bytes to the driver no sooner than `moment`;
    // closing the port first forgets it.
    // A held key keeps the line's pace this way to the microsecond, which
    // waking a thread cannot: it starts early, and the rest of the wait is
    // here, with the port ready.
    void OutputNoSoonerThan(std::chrono::steady_clock::time_point moment);

    // When the last Output handed its bytes to the driver.
    std::chrono::steady_clock::time_point outputTime() const;

    // The platform's state, opaque here.
    struct Impl;

private:
    // The one way in for the platform files' test hooks (appliedTermios).
    friend struct MSCommInspector;
    std::unique_ptr<Impl> impl_;
};

} // namespace zephra
