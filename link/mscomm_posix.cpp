#include "link/mscomm_posix.h"

#include "link/line_lock.h"
#include "link/line_settings_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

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
};

MSComm::Impl::Impl(PortResolver resolver, Options options)
    : resolver_(std::move(resolver))
    , options_(std::move(options))
{
    // /var/lock is usually a link to /run/lock: look in each folder once,
    // through a descriptor of it, which spares walking its path each time.
    for (const std::string &dir : options_.lockDirs) {
        std::error_code error;
        const auto real = std::filesystem::canonical(dir, error);
        const std::string path = error ? dir : real.string();
        const bool seen
            = std::any_of(lockFolders_.begin(), lockFolders_.end(),
                          [&path](const LockFolder &folder) { return folder.path == path; });
        if (!seen)
            lockFolders_.push_back({path, ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)});
    }
}

MSComm::Impl::~Impl()
{
    closeDevice();
    for (const LockFolder &folder : lockFolders_) {
        if (folder.fd >= 0)
            ::close(folder.fd);
    }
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
    if (!settingsText_.empty() && settings == settingsText_)
        return; // the same every command: parse it once
    const auto line = parseLineSettings(settings);
    if (!line)
        throw CommError("line settings \"" + settings + "\" are not of the form 9600,N,8,1");
    settingsText_ = settings;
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
}

void MSComm::Impl::lockDevice()
{
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        fail(errno == EWOULDBLOCK ? "in use by another program" : "lock", errno);
    if (::ioctl(fd_, TIOCEXCL) != 0 && !notSupported(errno))
        fail("exclusive mode", errno);
}

void MSComm::Impl::refuseLockedByOthers()
{
    // A device node stays what it is, so its lock name is worked out once; a
    // link (/dev/serial/by-id/...) may point elsewhere after a re-plug.
    if (device_ != lockNameOf_ || lockNameViaLink_) {
        lockName_ = lockFileName(device_, &lockNameViaLink_);
        lockNameOf_ = device_;
    }
    for (const LockFolder &folder : lockFolders_) {
        const auto owner = folder.fd >= 0 ? lockFileOwner(folder.fd, lockName_)
                                          : lockFileOwner(AT_FDCWD, folder.path + "/" + lockName_);
        if (owner)
            throw CommError(device_ + ": in use by process " + std::to_string(*owner)
                            + " (lock file in " + folder.path + ")");
    }
}

void MSComm::Impl::configureLine()
{
    termios line {};
    if (::tcgetattr(fd_, &line) != 0)
        fail("read line settings", errno);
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
    if (::tcsetattr(fd_, TCSANOW, &line) != 0)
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
    const auto deadline = Clock::now() + options_.writeTimeout;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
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
    // once it is empty, closing lets the last character finish.
    for (;;) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
            if (notSupported(errno))
                return;
            fail("drain", errno);
        }
        if (queued == 0)
            return;
        if (millisecondsUntil(deadline) == 0)
            fail("drain", ETIMEDOUT);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void MSComm::Impl::closeDevice() noexcept
{
    if (fd_ < 0)
        return;
    // A pseudo-terminal keeps the exclusive flag after close.
    ::ioctl(fd_, TIOCNXCL);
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

void MSComm::Output(const std::string &bytes)
{
    impl_->Output(bytes);
}

const termios &appliedTermios(const MSComm &comm)
{
    return comm.impl().applied_;
}

} // namespace zephra
