#include "link/mscomm.h"

#include "link/line_lock.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    LineSettings line;
    char parity = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d,%c,%d,%d%c", &line.baud, &parity, &line.dataBits,
                    &line.stopBits, &rest)
        != 4)
        return std::nullopt;
    line.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
    if (!speedOf(line.baud) || std::strchr("NEO", line.parity) == nullptr || line.parity == 0
        || line.dataBits < 5 || line.dataBits > 8 || (line.stopBits != 1 && line.stopBits != 2))
        return std::nullopt;
    return line;
}

MSComm::MSComm(PortResolver resolver)
    : MSComm(std::move(resolver), Options {})
{ }

MSComm::MSComm(PortResolver resolver, Options options)
    : resolver_(std::move(resolver))
    , options_(std::move(options))
{ }

MSComm::~MSComm()
{
    closeDevice();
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

void MSComm::refuseLockedByOthers() const
{
    // Resolving the name walks the device's path: do it once per open.
    const std::string name = lockFileName(device_);
    for (const std::string &dir : options_.lockDirs) {
        const auto owner = lockFileOwner(dir + "/" + name);
        if (owner)
            throw CommError(device_ + ": in use by process " + std::to_string(*owner)
                            + " (lock file in " + dir + ")");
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
    if (::ioctl(fd_, TIOCMBIS, &dtr) != 0 && !notSupported(errno))
        fail("raise DTR", errno);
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
    waitUntilSent(deadline);
}

void MSComm::waitUntilSent(Clock::time_point deadline)
{
    // tcdrain() alone could wait for ever on a stuck line: watch the queue
    // with a deadline first, then let tcdrain() wait for the last character.
    for (;;) {
        int queued = 0;
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
            if (notSupported(errno))
                return;
            fail("drain", errno);
        }
        if (queued == 0)
            break;
        if (millisecondsUntil(deadline) == 0)
            fail("drain", ETIMEDOUT);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (::tcdrain(fd_) != 0 && !notSupported(errno))
        fail("drain", errno);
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
