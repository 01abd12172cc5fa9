#include "link/line_lock.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zephra {
namespace {

constexpr size_t BINARY_SIZE = sizeof(int32_t);

LockFileState unclear(const std::string &reason)
{
    return {LockFileState::Unclear, 0, reason};
}

// "     1234\n" and the like: blanks, the number, then nothing or white space
// (some programs add their name and the user's after it).
std::optional<long> textNumber(const std::string &text)
{
    const char *start = text.c_str();
    char *end = nullptr;
    errno = 0;
    const long number = std::strtol(start, &end, 10);
    if (end == start || errno != 0
        || (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))))
        return std::nullopt;
    return number;
}

// Four bytes that read as a decimal number, blanks before or after it and a
// line feed last allowed ("853\n", "1234", "  42"): text, however long. A
// binary number can never look like that, as its top byte would make it
// larger than any process number.
bool isDecimalText(const std::string &bytes)
{
    size_t at = bytes.find_first_not_of(' ');
    const size_t digits = at == std::string::npos ? at : bytes.find_first_not_of("0123456789", at);
    if (at == std::string::npos || digits == at)
        return false;
    at = bytes.find_first_not_of(' ', digits);
    return at == std::string::npos || (at == bytes.size() - 1 && bytes[at] == '\n');
}

} // namespace

std::optional<long> lockFileNumber(const std::string &bytes)
{
    if (bytes.size() == BINARY_SIZE && !isDecimalText(bytes)) {
        int32_t binary = 0; // in the byte order of the machine that wrote it
        std::memcpy(&binary, bytes.data(), sizeof binary);
        return binary;
    }
    if (bytes.find('\0') != std::string::npos)
        return std::nullopt;
    return textNumber(bytes);
}

namespace {

// The first bytes of the file, enough for any lock file; nullopt with errno
// set when they cannot be read.
std::optional<std::string> firstBytes(int fd)
{
    char buffer[64];
    ssize_t size;
    do
        size = ::read(fd, buffer, sizeof buffer);
    while (size < 0 && errno == EINTR);
    if (size < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(size));
}

} // namespace

std::string openedNode(int fd, const std::string &device)
{
    // One look at the descriptor, where resolving the path takes one per
    // component, and it names the node actually open even if a link changed.
    char node[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(self.c_str(), node, sizeof node - 1);
    if (length > 0 && node[0] == '/')
        return std::string(node, static_cast<size_t>(length));
    return ::realpath(device.c_str(), node) ? std::string(node) : device;
}

std::string lockFileName(const std::string &node)
{
    std::string name = node;
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    else if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    return "LCK.." + name;
}

LockFileState lockFileState(const std::string &path)
{
    // Whatever lies there and cannot be made sense of may be another
    // program's live lock: writing to its line would be worse than a refusal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        if (errno == ELOOP)
            return unclear("is a symbolic link");
        return unclear(std::string("cannot be read: ") + std::strerror(errno));
    }
    struct stat info = {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const auto bytes = regular ? firstBytes(fd) : std::nullopt;
    const int error = errno;
    ::close(fd);
    if (!regular)
        return unclear("is not a regular file");
    if (!bytes)
        return unclear(std::string("cannot be read: ") + std::strerror(error));
    const auto number = lockFileNumber(*bytes);
    if (!number || *number <= 0 || *number > INT_MAX)
        return unclear("holds no process number");
    const auto pid = static_cast<pid_t>(*number);
    if (::kill(pid, 0) == 0 || errno == EPERM)
        return {LockFileState::Held, pid, {}};
    return {LockFileState::Stale, pid, {}};
}

std::string processName(pid_t pid)
{
    std::string text = "process " + std::to_string(pid);
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    const auto name = firstBytes(fd);
    ::close(fd);
    if (name && !name->empty())
        text += " (" + name->substr(0, name->find('\n')) + ")";
    return text;
}

std::optional<pid_t> flockHolder(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF": the holder, then the
    // file as major:minor (hex) of its file system and its inode.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (words >> number >> kind >> mode >> access >> pid >> where && kind == "FLOCK"
            && where == file && pid > 0)
            return static_cast<pid_t>(pid);
    }
    return std::nullopt;
}

namespace {

LockFileMade notWritable(const std::string &what, int error)
{
    return {LockFileMade::NotWritable, {}, what + ": " + std::strerror(error)};
}

// A file with this process's number under a name of its own in the folder of
// `path`; empty with errno set when it cannot be made.
std::string writeOwnNumber(const std::string &path)
{
    std::string temporary = path.substr(0, path.rfind('/') + 1) + "LTMP.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, length) == length;
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        errno = error;
        return {};
    }
    return temporary;
}

} // namespace

LockFileMade makeLockFile(const std::string &path)
{
    const std::string temporary = writeOwnNumber(path);
    if (temporary.empty())
        return notWritable("cannot write in the lock folder", errno);
    LockFileMade made;
    // Twice at most: once more after a stale file was taken away.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            made = {};
            break;
        }
        if (errno != EEXIST) {
            made = notWritable("cannot make " + path, errno);
            break;
        }
        made = {LockFileMade::Held, lockFileState(path), {}};
        if (made.state.kind != LockFileState::Stale)
            break;
        if (::unlink(path.c_str()) != 0) {
            made = notWritable("cannot remove the stale " + path, errno);
            break;
        }
    }
    ::unlink(temporary.c_str());
    return made;
}

void removeOwnLockFile(const std::string &path)
{
    const LockFileState state = lockFileState(path);
    if (state.kind == LockFileState::Held && state.owner == ::getpid())
        ::unlink(path.c_str());
}

} // namespace zephra
