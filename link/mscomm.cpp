#include "link/mscomm.h"

#include "link/line_lock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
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

std::optional<speed_t> speedOf(int baud)
{
    switch (baud) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return std::nullopt;
    }
}

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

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

std::optional<LineSettings> parseLineSettings(const std::string &text)
{
    // "baud,parity,data,stop", nothing more.
    LineSettings line;
    const char *at = text.data();
    const char *end = text.data() + text.size();
    const auto number = [&](int &value) {
        const auto [next, error] = std::from_chars(at, end, value);
        const bool ok = error == std::errc() && next != at;
        at = next;
        return ok;
    };
    const auto comma = [&] { return at != end && *at++ == ','; };
    if (!number(line.baud) || !comma() || at == end)
        return std::nullopt;
    line.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(*at++)));
    if (!comma() || !number(line.dataBits) || !comma() || !number(line.stopBits) || at != end)
        return std::nullopt;
    if (!speedOf(line.baud) || (line.parity != 'N' && line.parity != 'E' && line.parity != 'O')
        || line.dataBits < 5 || line.dataBits > 8 || (line.stopBits != 1 && line.stopBits != 2))
        return std::nullopt;
    return line;
}

std::chrono::nanoseconds characterTime(const LineSettings &line)
{
    const int bits = 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
    return std::chrono::nanoseconds(std::chrono::seconds(bits)) / line.baud;
}

MSComm::MSComm(PortResolver resolver)
    : MSComm(std::move(resolver), Options {})
{ }

MSComm::MSComm(PortResolver resolver, Options options)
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

MSComm::~MSComm()
{
    closeDevice();
    for (const LockFolder &folder : lockFolders_) {
        if (folder.fd >= 0)
            ::close(folder.fd);
    }
}

void MSComm::CommPort(int16_t port)
{
    port_ = port;
    const auto device = resolver_ ? resolver_(port) : std::nullopt;
    device_ = device.value_or(std::string());
    if (!device)
        throw CommError("port " + std::to_string(port) + " has no device");
}

void MSComm::Settings(const std::string &settings)
{
    if (!settingsText_.empty() && settings == settingsText_)
        return; // the same every command: parse it once
    const auto line = parseLineSettings(settings);
    if (!line)
        throw CommError("line settings \"" + settings + "\" are not of the form 9600,N,8,1");
    settingsText_ = settings;
    line_ = *line;
}

void MSComm::PortOpen(bool open)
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

void MSComm::openDevice()
{
    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        fail("open", errno);
}

void MSComm::lockDevice()
{
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        fail(errno == EWOULDBLOCK ? "in use by another program" : "lock", errno);
    if (::ioctl(fd_, TIOCEXCL) != 0 && !notSupported(errno))
        fail("exclusive mode", errno);
}

void MSComm::refuseLockedByOthers()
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

void MSComm::configureLine()
{
    termios line {};
    if (::tcgetattr(fd_, &line) != 0)
        fail("read line settings", errno);
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    line.c_cflag |= sizeFlag(line_.dataBits) | CLOCAL | CREAD;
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

void MSComm::setModemLines()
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

void MSComm::Output(const std::string &bytes)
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
    outputTime_ = Clock::now();
    waitUntilSent(deadline);
}

void MSComm::waitUntilSent(Clock::time_point deadline)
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

void MSComm::closeDevice() noexcept
{
    if (fd_ < 0)
        return;
    // A pseudo-terminal keeps the exclusive flag after close.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

void MSComm::fail(const std::string &step, int error) const
{
    throw CommError(device_ + ": " + step + ": " + std::strerror(error));
}

} // namespace zephra
