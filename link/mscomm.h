#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <termios.h>

namespace zephra {

// A failed serial operation; what() names the device and the system's reason.
class CommError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Line parameters parsed from a settings string such as "9600,N,8,1".
struct LineSettings
{
    int baud = 9600;
    char parity = 'N'; // N, E or O
    int dataBits = 8; // 5 to 8
    int stopBits = 1; // 1 or 2
};

// Parses "baud,parity,data,stop"; nullopt when the string is not of that form.
std::optional<LineSettings> parseLineSettings(const std::string &text);

// How long one character takes on the wire: start bit, data bits, parity
// bit and stop bits at the baud rate (1.0417 ms at 9600,N,8,1).
std::chrono::nanoseconds characterTime(const LineSettings &line);

// Tells which device a port number stands for; nullopt when none.
using PortResolver = std::function<std::optional<std::string>(int16_t port)>;

// The serial port behind the panel: the four operations a command uses, in
// the order it uses them (CommPort, Settings, PortOpen, Output), on plain
// POSIX termios. The port is held open only between PortOpen(true) and
// PortOpen(false); every way out of a failure closes it.
class MSComm
{
public:
    struct Options
    {
        // Folders searched for UUCP lock files ("LCK..<name>").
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
    int16_t CommPort() const { return port_; }

    // Sets the line parameters; throws CommError when the string is malformed.
    void Settings(const std::string &settings);
    const std::string &Settings() const { return settingsText_; }

    // Opens (true) or closes (false) the port. Opening locks the device,
    // configures the line and sets the modem lines; throws CommError on any
    // failure, leaving the port closed. Closing never throws.
    void PortOpen(bool open);
    bool PortOpen() const { return fd_ >= 0; }

    // Writes the bytes as they are, one per character, and waits until the
    // driver has sent them; throws CommError on failure or timeout.
    void Output(const std::string &bytes);

    // When the last Output handed its bytes to the driver.
    std::chrono::steady_clock::time_point outputTime() const { return outputTime_; }

    // The line configuration last handed to the system, for inspection.
    const termios &appliedTermios() const { return applied_; }

private:
    void openDevice();
    void lockDevice();
    void refuseLockedByOthers();
    void configureLine();
    void setModemLines();
    void waitUntilSent(std::chrono::steady_clock::time_point deadline);
    void closeDevice() noexcept;
    [[noreturn]] void fail(const std::string &step, int error) const;

    PortResolver resolver_;
    Options options_;
    int16_t port_ = 0;
    std::string device_;
    std::string settingsText_;
    LineSettings line_;
    int fd_ = -1;
    struct LockFolder
    {
        std::string path;
        int fd; // -1 when the folder could not be opened at start
    };
    std::vector<LockFolder> lockFolders_;
    std::string lockNameOf_; // the device lockName_ belongs to
    std::string lockName_;
    bool lockNameViaLink_ = false;
    termios applied_ {};
    std::chrono::steady_clock::time_point outputTime_ {};
};

} // namespace zephra
