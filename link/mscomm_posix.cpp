#include "link/mscomm_posix.h"

#include "link/line_lock.h"
#include "link/line_settings_posix.h"
#include "link/mscomm_p.h"
#include "link/planted_link_posix.h"
#include "link/system_console_posix.h"
#include "platform/deadline.h"
#include "platform/system_message.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zephra {
namespace {

using Clock = MSComm::Impl::Clock;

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

} // namespace

bool MSComm::Impl::isOpen() const
{
    return fd_ >= 0;
}

void MSComm::Impl::openConfigured()
{
    openDevice();
    lockDevice();
    refuseLockedByOthers();
    configureLine();
    setModemLines();
}

void MSComm::Impl::openDevice()
{
    // A claimed line is opened again through the claim's own descriptor: it
    // holds the line's flock, which a new opening would find taken. It is the
    // very file the claim's first command opened and checked below, so a
    // hold does not ask the system again what it is for each repetition.
    if (claimFd_ >= 0 && device_ == claimDevice_) {
        fd_ = ::fcntl(claimFd_, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            fail("open", errno);
        return;
    }
    if (const auto link = plantedLinkOnPath(device_))
        throw CommError(device_, "open",
                        "not followed: " + *link
                            + " is a link made by another user in a folder that everybody "
                              "may write to");
    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        if (error == EBUSY) // another program's exclusive mode: its lock file may name it
            refuseLockedByOthers();
        fail("open", error);
    }
    // The terminal this program runs in (/dev/tty, or its own name) is the
    // user's, not a line to an instrument: raw at 9600 it would be useless.
    pid_t session = 0;
    if (::ioctl(fd_, TIOCGSID, &session) == 0 && session == ::getsid(0))
        throw CommError(device_, "open", "the terminal this program runs in, not a port");
    if (isSystemConsole(fd_, options_.consoleList))
        throw CommError(device_, "open", "the system's console, not a port");
#ifdef TIOCGPTN
    // Opening /dev/ptmx makes a new pseudo-terminal that nobody reads and
    // that vanishes on closing: every command would "succeed" into nothing.
    unsigned int terminal = 0;
    if (::ioctl(fd_, TIOCGPTN, &terminal) == 0)
        throw CommError(device_, "open", "the master side of a pseudo-terminal, not a port");
#endif
}

void MSComm::Impl::lockDevice()
{
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            fail("lock", errno);
        const auto holder = flockHolder(fd_);
        throw CommError(device_, "open",
                        "in use by another program"
                            + (holder ? ", " + processName(*holder) : std::string()));
    }
#ifdef TIOCGEXCL
    // Root opens a line that another program holds in exclusive mode; the
    // flag is that program's claim, so it is honoured, and never cleared.
    int exclusive = 0;
    if (::ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        throw CommError(device_, "open", "in use by another program (exclusive mode)");
#endif
    if (::ioctl(fd_, TIOCEXCL) == 0)
        exclusiveSet_ = true;
    else if (!notSupported(errno))
        fail("set exclusive mode on", errno);
}

void MSComm::Impl::refuseLockedByOthers()
{
    const std::string name = lockFileName(openedNode(fd_, device_));
    for (const std::string &folder : options_.lockDirs) {
        const LockFileState lock = lockFileState(folder + "/" + name);
        if (lock.kind == LockFileState::Held && lock.owner != ::getpid())
            throw CommError(device_, "open",
                            "in use by " + processName(lock.owner) + ", lock file in " + folder);
        if (lock.kind == LockFileState::Unclear)
            throw CommError(device_, "open",
                            "taken as in use: lock file " + folder + "/" + name + " "
                                + lock.reason);
    }
}

void MSComm::Impl::configureLine()
{
    termios current {};
    if (::tcgetattr(fd_, &current) != 0)
        fail("read the line settings of", errno);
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
        fail("set the line settings of", errno);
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
        fail("raise DTR on", errno);
    }
    if (::ioctl(fd_, TIOCMBIC, &rts) != 0 && !notSupported(errno))
        fail("lower RTS on", errno);
}

void MSComm::Impl::writeAll(const std::string &bytes, Clock::time_point deadline)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            fail("write to", errno);
        pollfd ready {fd_, POLLOUT, 0};
        const int left = millisecondsUntil(deadline);
        if (left == 0 || ::poll(&ready, 1, left) == 0)
            fail("write to", ETIMEDOUT);
        if (ready.revents & (POLLERR | POLLHUP | POLLNVAL))
            fail("write to", EIO);
    }
}

void MSComm::Impl::waitUntilSent(Clock::time_point deadline)
{
    // Not tcdrain(): it has no time limit. Watch the driver's queue instead;
    // once it is empty, closing lets the last character finish. The queued
    // bytes need their time on the wire: sleep through it, then look again.
    const auto perByte = characterTime(line_);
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
        std::this_thread::sleep_until(std::min(now + perByte * queued, deadline));
    }
}

void MSComm::Impl::releaseDevice() noexcept
{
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

void MSComm::Impl::claimOpenedLine()
{
    if (claimFd_ >= 0)
        return; // claimed already; a port chosen anew meanwhile is not
    // The duplicate shares the flock: the line stays locked when the command
    // closes its own descriptor. Programs that look only at lock files get
    // one too, in the first folder that takes it.
    claimFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (claimFd_ < 0)
        fail("keep the line", errno);
    claimDevice_ = device_;
    const std::string name = lockFileName(openedNode(fd_, device_));
    for (const std::string &folder : options_.lockDirs) {
        const std::string path = folder + "/" + name;
        const LockFileMade made = makeLockFile(path);
        const LockFileState &there = made.state;
        const bool own = there.kind == LockFileState::Held && there.owner == ::getpid();
        if (made.kind == LockFileMade::Made || own) {
            claimLockFile_ = path;
            return;
        }
        if (made.kind == LockFileMade::NotWritable)
            continue; // the flock alone stands for the claim there
        if (there.kind == LockFileState::Held)
            throw CommError(device_, "open",
                            "in use by " + processName(there.owner) + ", lock file in " + folder);
        throw CommError(device_, "open", "taken as in use: lock file " + path + " " + there.reason);
    }
}

void MSComm::Impl::dropClaim() noexcept
{
    if (!claimLockFile_.empty())
        removeOwnLockFile(claimLockFile_);
    claimLockFile_.clear();
    claimDevice_.clear();
    if (claimFd_ >= 0)
        ::close(claimFd_);
    claimFd_ = -1;
}

void MSComm::Impl::fail(const std::string &step, int error) const
{
    throw CommError(device_, step, systemMessage(error));
}

struct MSCommInspector
{
    static const termios &applied(const MSComm &comm) { return comm.impl_->applied_; }
};

const termios &appliedTermios(const MSComm &comm)
{
    return MSCommInspector::applied(comm);
}

} // namespace zephra
