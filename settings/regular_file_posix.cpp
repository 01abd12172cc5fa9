#include "settings/regular_file.h"

#include <cerrno>
#include <filesystem>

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

// Opens path with the given access, refusing anything but a regular file;
// O_NONBLOCK keeps a FIFO or a device in its place from blocking the open.
int openRegular(const std::string &path, int access)
{
    const int fd = ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (!isRegular(::fstat(fd, &info), info)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Everything left in fd; nullopt on a read error.
std::optional<std::string> readAll(int fd)
{
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            bytes.append(buffer, static_cast<size_t>(got));
        else if (got == 0)
            return bytes;
        else if (errno != EINTR)
            return std::nullopt;
    }
}

} // namespace

std::optional<std::string> readRegularFile(const std::string &path)
{
    // The path is checked before opening (opening a FIFO may block) and the
    // descriptor after (the path may have been swapped in between).
    struct stat info = {};
    if (!isRegular(::stat(path.c_str(), &info), info))
        return std::nullopt;
    const int fd = openRegular(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    const auto bytes = readAll(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return bytes;
}

std::optional<std::string> readFileHead(const std::string &path, std::size_t count)
{
    int fd = openRegular(path, O_RDWR | O_CREAT);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = openRegular(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), count, 0);
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

bool patchRegularFile(const std::string &path, const std::vector<FilePatch> &patches)
{
    const int fd = openRegular(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return false;
    bool written = true;
    for (const FilePatch &patch : patches) {
        written
            = ::pwrite(fd, patch.bytes.data(), patch.bytes.size(), static_cast<off_t>(patch.offset))
                == static_cast<ssize_t>(patch.bytes.size())
            && written;
    }
    return ::close(fd) == 0 && written;
}

void makeFoldersFor(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
}

} // namespace zephra
