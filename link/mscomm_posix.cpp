#include "link/mscomm_posix.h"

#include "link/line_lock.h"
#include "link/line_settings_posix.h"
#include "link/precise_wait.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zephra {
namespace {

using Clock = std::chrono::steady_clock;

// A virtual port (a pseudo-terminal) has no modem lines and no exclusive
// mode; it answers these ioctls with one of two errors that are not failures.
bool notSupported(int error)
{
    return error == ENOTTY || error == EINVAL;
}

bool sameLine(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc)
        && ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

struct MSComm::Impl
{
    Impl(PortResolver resolver, Options options);
    ~Impl();

    void CommPort(int16_t port);
    void Settings(const std::string &settings);
    void PortOpen(bool open);
    void Output(const std::string &bytes);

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
    LineSettings line_;
    int fd_ = -1;
    bool exclusiveSet_ = false; // this panel set the line's exclusive mode
    termios applied_ {};
    std::chrono::steady_clock::time_point notBefore_ {};
    std::chrono::steady_clock::time_point outputTime_ {};
};

MSComm::Impl::Impl(PortResolver resolver, Options options)
    : resolver_(std::move(resolver))
    , options_(std::move(options))
{ }

MSComm::Impl::~Impl()
{
    closeDevice();
}

void MSComm::Impl::CommPort(int16_t port)
{
    port_ = port;
    const auto device = resolver_ ? resolver_(port) : std::nullopt;
    device_ = device.value_or(std::string());
    if (!device)
        throw CommError("port " + std::to_string(port) + " has no device");
}

void MSComm::Impl::Settings(const std::string &settings)
{
    const auto line = parseLineSettings(settings);
    if (!line)
        throw CommError("line settings \"" + settings + "\" are not of the form 9600,N,8,1");
    line_ = *line;
}

void MSComm::Impl::PortOpen(bool open)
{
    if (!open) {
        closeDevice();
        return;
    }
    if (fd_ >= 0)
        return;
    if (device_.empty())
        throw CommError("port " + std::to_string(port_) + " has no device");
    try {
        openDevice();
        lockDevice();
        refuseLockedByOthers();
        configureLine();
        setModemLines();
    } catch (...) {
        closeDevice();
        throw;
    }
}

void MSComm::Impl::openDevice()
{
    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        fail("open", errno);
#ifdef TIOCGPTN
    // Opening /dev/ptmx makes a new pseudo-terminal that nobody reads and
    // that vanishes on closing: every command would "succeed" into nothing.
    unsigned int terminal = 0;
    if (::ioctl(fd_, TIOCGPTN, &terminal) == 0)
        throw CommError(device_ + ": the master side of a pseudo-terminal, not a port");
#endif
}

void MSComm::Impl::lockDevice()
{
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        fail(errno == EWOULDBLOCK ? "in use by another program" : "lock", errno);
#ifdef TIOCGEXCL
    // Root opens a line that another program holds in exclusive mode; the
    // flag is that program's claim, so it is honoured, and never cleared.
    int exclusive = 0;
    if (::ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        fail("in use by another program (exclusive mode)", EBUSY);
#endif
    if (::ioctl(fd_, TIOCEXCL) == 0)
        exclusiveSet_ = true;
    else if (!notSupported(errno))
        fail("exclusive mode", errno);
}

void MSComm::Impl::refuseLockedByOthers()
{
    const std::string name = lockFileName(openedNode(fd_, device_));
    for (const std::string &folder : options_.lockDirs) {
        const LockFileState lock = lockFileState(folder + "/" + name);
        if (lock.kind == LockFileState::Held)
            throw CommError(device_ + ": in use by process " + std::to_string(lock.owner)
                            + " (lock file in " + folder + ")");
        if (lock.kind == LockFileState::Unclear)
            throw CommError(device_ + ": taken as in use: lock file " + folder + "/" + name + " "
                            + lock.reason);
    }
}

void MSComm::Impl::configureLine()
{
    termios current {};
    if (::tcgetattr(fd_, &current) != 0)
        fail("read line settings", errno);
    termios line = current;
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    line.c_cflag |= sizeFlagOf(line_.dataBits) | CLOCAL | CREAD;
    if (line_.parity != 'N')
        line.c_cflag |= PARENB | (line_.parity == 'O' ? PARODD : 0);
    if (line_.stopBits == 2)
        line.c_cflag |= CSTOPB;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    const speed_t speed = *speedOf(line_.baud);
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    // A line left as the last command set it is not set again: the driver
    // would change nothing, and glibc sets a line in three system calls.
    if (!sameLine(line, current) && ::tcsetattr(fd_, TCSANOW, &line) != 0)
        fail("set line settings", errno);
    applied_ = line;
}

void MSComm::Impl::setModemLines()
{
    // The kernel raises DTR and RTS on open; the instrument wants DTR only.
    const int dtr = TIOCM_DTR;
    const int rts = TIOCM_RTS;
    if (::ioctl(fd_, TIOCMBIS, &dtr) != 0) {
        if (notSupported(errno))
            return; // no modem lines at all
        fail("raise DTR", errno);
    }
    if (::ioctl(fd_, TIOCMBIC, &rts) != 0 && !notSupported(errno))
        fail("lower RTS", errno);
}

void MSComm::Impl::Output(const std::string &bytes)
{
    if (fd_ < 0)
        throw CommError("port " + std::to_string(port_) + " is not open");
    waitPreciselyUntil(std::exchange(notBefore_, {}));
    const auto deadline = Clock::now() + options_.writeTimeout;
    size_t written = 0;
    while (written < bytes.size()) {
        const auto handing = Clock::now();
        const ssize_t count = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
            outputTime_ = handing;
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            fail("write", errno);
        pollfd ready {fd_, POLLOUT, 0};
        const int left = millisecondsUntil(deadline);
        if (left == 0 || ::poll(&ready, 1, left) == 0)
            fail("write", ETIMEDOUT);
        if (ready.revents & (POLLERR | POLLHUP | POLLNVAL))
            fail("write", EIO);
    }
    waitUntilSent(deadline);
}

void MSComm::Impl::waitUntilSent(Clock::time_point deadline)
{
    // Not tcdrain(): it has no time limit. Watch the driver's queue instead;
    // once it is empty, closing lets the last character finish. The queued
    // bytes need their time on the wire: sleep through it, less the tens of
    // microseconds a sleeper wakes late, then keep looking (yielding the
    // processor instead would let a busy machine keep it for milliseconds),
    // so the queue is seen empty within microseconds of the last byte leaving.
    constexpr auto WAKE_EARLY = std::chrono::microseconds(100);
    const auto perByte = characterTime(line_);
    bool firstLook = true;
    for (;;) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
            if (notSupported(errno))
                return;
            fail("drain", errno);
        }
        if (queued == 0)
            return;
        const auto now = Clock::now();
        if (now >= deadline)
            fail("drain", ETIMEDOUT);
        // After the first look the first byte counted may be almost out.
        const auto onTheWire = perByte * (firstLook ? queued : queued - 1);
        firstLook = false;
        if (onTheWire > WAKE_EARLY) // else look again at once
            std::this_thread::sleep_until(std::min(now + onTheWire - WAKE_EARLY, deadline));
    }
}

void MSComm::Impl::closeDevice() noexcept
{
    notBefore_ = {}; // a send that failed before its output keeps no moment
    if (fd_ < 0)
        return;
    // A pseudo-terminal keeps the exclusive flag after close. Only a flag the
    // panel set itself is cleared: any other belongs to another program.
    if (exclusiveSet_)
        ::ioctl(fd_, TIOCNXCL);
    exclusiveSet_ = false;
    ::close(fd_);
    fd_ = -1;
}

void MSComm::Impl::fail(const std::string &step, int error) const
{
    throw CommError(device_ + ": " + step + ": " + std::strerror(error));
}

MSComm::MSComm(PortResolver resolver)
    : MSComm(std::move(resolver), Options {})
{ }

MSComm::MSComm(PortResolver resolver, Options options)
    : impl_(std::make_unique<Impl>(std::move(resolver), std::move(options)))
{ }

MSComm::~MSComm() = default;

void MSComm::CommPort(int16_t port)
{
    impl_->CommPort(port);
}

void MSComm::Settings(const std::string &settings)
{
    impl_->Settings(settings);
}

void MSComm::PortOpen(bool open)
{
    impl_->PortOpen(open);
}

bool MSComm::PortOpen() const
{
    return impl_->fd_ >= 0;
}

void MSComm::OutputNoSoonerThan(std::chrono::steady_clock::time_point moment)
{
    impl_->notBefore_ = moment;
}

std::chrono::steady_clock::time_point MSComm::outputTime() const
{
    return impl_->outputTime_;
}

const std::string &MSComm::DevicePath() const
{
    return impl_->device_;
}

void MSComm::Output(const std::string &bytes)
{
    impl_->Output(bytes);
}

const termios &appliedTermios(const MSComm &comm)
{
    return comm.impl().applied_;
}

} // namespace zephra
