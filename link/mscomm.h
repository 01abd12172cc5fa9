#pragma once

#include "line/comm_error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zephra {

// Tells which device a port number stands for; nullopt when none, or a
// CommError that says why there is none.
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
        // The kernel's list of the devices of the system's console, which is
        // refused as a port; POSIX only.
        std::string consoleList {"/sys/class/tty/console/active"};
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

    // Ends what outlives PortOpen(false): a network port's connection is
    // kept for the next command (network/net_link.h). Returns once the server
    // has had the time to put what was sent on its line and the connection
    // ended within the write timeout; throws CommError when the server
    // reset it. Closes the port first if it is open.
    void Finish();

    // The platform's state, opaque here.
    struct Impl;

private:
    friend class LineClaim;
    // The one way in for the platform files' test hooks (appliedTermios).
    friend struct MSCommInspector;
    std::unique_ptr<Impl> impl_;
};

// A claim on the line for a run of commands that belong together (a held
// arrow, a whole zephra-send call): from the first command that opens the
// port until the claim ends, the line stays locked for other programs
// between the commands too, where otherwise it is free after each one.
// Another sender is then refused at once and can neither slip a byte in
// between nor end the run. The commands still open and close the port; a
// failed one gives the claim up, so nothing holds the line while its error
// is on the screen.
class LineClaim
{
public:
    explicit LineClaim(MSComm &comm);
    ~LineClaim();
    LineClaim(const LineClaim &) = delete;
    LineClaim &operator=(const LineClaim &) = delete;

private:
    MSComm &comm_;
};

} // namespace zephra
