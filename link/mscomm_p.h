#pragma once

// The serial layer's state, for its own files: link/mscomm.cpp holds what
// every platform does alike, each platform's file the rest.

#include "line/line_settings.h"
#include "link/mscomm.h"
#include "network/net_link.h"

#ifdef _WIN32
#    include <windows.h>
#else
#    include <termios.h>
#endif

namespace zephra {

struct MSComm::Impl
{
    using Clock = std::chrono::steady_clock;

    Impl(PortResolver resolver, Options options);
    ~Impl();

    void CommPort(int16_t port);
    void Settings(const std::string &settings);
    void PortOpen(bool open);
    void Output(const std::string &bytes);
    void closeDevice() noexcept;
    // Whether a local device or a network port is open.
    bool anyOpen() const { return isOpen() || net_.isOpen(); }
    void openNetwork();

    // Each platform's own.
    bool isOpen() const;
    // Opens device_, and locks and configures it as line_ says; throws
    // CommError, and the caller closes what was opened.
    void openConfigured();
    // Hands all the bytes to the driver by the deadline.
    void writeAll(const std::string &bytes, Clock::time_point deadline);
    // Returns once the driver's queue is empty; throws past the deadline.
    void waitUntilSent(Clock::time_point deadline);
    void releaseDevice() noexcept;
    // Keeps the line that was just opened locked until dropClaim(); throws
    // CommError when another program took it meanwhile.
    void claimOpenedLine();
    void dropClaim() noexcept;

    PortResolver resolver_;
    Options options_;
    int16_t port_ = 0;
    std::string device_;
    LineSettings line_;
    int claims_ = 0; // LineClaim objects alive
    // A port on a device server ("rfc2217://HOST:PORT", "tcp://HOST:PORT").
    NetLink net_;

#ifdef _WIN32
    void configureLine();
    void setModemLines();
    void setTimeouts();
    [[noreturn]] void fail(const std::string &step, DWORD error) const;

    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    void openDevice();
    void lockDevice();
    void refuseLockedByOthers();
    void configureLine();
    void setModemLines();
    [[noreturn]] void fail(const std::string &step, int error) const;

    int fd_ = -1;
    bool exclusiveSet_ = false; // this panel set the line's exclusive mode
    // A claim: a descriptor that keeps the flock of the claimed device, and
    // the UUCP lock file made for it, if any folder took one.
    int claimFd_ = -1;
    std::string claimDevice_;
    std::string claimLockFile_;
    termios applied_ {};
#endif
};

} // namespace zephra
