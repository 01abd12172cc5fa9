#include "settings/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephra {
namespace {

bool isRegular(int statResult, const struct stat &info)
{
    if (statResult != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// Everything left in fd, up to maxBytes; nullopt on a read error or when
// there is more. Whole buffers are asked for: some files of /proc refuse
// reads of odd sizes.
std::optional<std::string> readAtMost(int fd, size_t maxBytes)
{
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            if (static_cast<size_t>(got) > maxBytes - bytes.size()) {
                errno = EFBIG;
                return std::nullopt;
            }
            bytes.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            return bytes;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

} // namespace

std::optional<std::string> readRegularFile(const std::string &path, size_t maxBytes)
{
    // The path is checked before opening (opening a FIFO may block) and the
    // descriptor after (the path may have been swapped in between; O_NONBLOCK
    // keeps that open from blocking).
    struct stat info = {};
    if (!isRegular(::stat(path.c_str(), &info), info))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> bytes;
    if (isRegular(::fstat(fd, &info), info))
        bytes = readAtMost(fd, maxBytes);
    const int error = errno;
    ::close(fd);
    errno = error;
    return bytes;
}

} // namespace zephra
