#include "settings/regular_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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
    // A new file gets what the user's umask leaves of read and write for all.
    const int fd = ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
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

// Opens path to read once the path is checked (opening a FIFO may block);
// the descriptor is checked again, as the path may have been swapped between.
int openToRead(const std::string &path)
{
    struct stat info = {};
    if (!isRegular(::stat(path.c_str(), &info), info))
        return -1;
    return openRegular(path, O_RDONLY);
}

// Up to count bytes from the start of fd, which it closes.
std::optional<std::string> readHead(int fd, std::size_t count)
{
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), count, 0);
    const int error = errno;
    ::close(fd);
    errno = error;
    if (got < 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

// The process's umask, read where the system tells it without changing it.
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::string failure(const std::string &what, const std::string &path, int error)
{
    return "cannot " + what + " " + path + ": " + std::strerror(error);
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// The rename itself reaches the disk with the folder.
void syncFolder(const std::string &folder)
{
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

} // namespace

std::optional<std::string> readRegularFile(const std::string &path, std::size_t maxBytes)
{
    const int fd = openToRead(path);
    if (fd < 0)
        return std::nullopt;
    const auto bytes = readAtMost(fd, maxBytes);
    const int error = errno;
    ::close(fd);
    errno = error;
    return bytes;
}

std::optional<std::string> peekFileHead(const std::string &path, std::size_t count)
{
    const int fd = openToRead(path);
    if (fd < 0)
        return std::nullopt;
    return readHead(fd, count);
}

bool patchRegularFile(const std::string &path, const std::vector<FilePatch> &patches)
{
    // Created only where nothing is: a link to nothing fails (EEXIST) rather
    // than creating whatever file it names.
    int fd = openRegular(path, O_RDWR);
    if (fd < 0 && errno == ENOENT)
        fd = openRegular(path, O_RDWR | O_CREAT | O_EXCL);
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

std::string replaceRegularFile(const std::string &path, const std::string &text)
{
    struct stat info = {};
    const mode_t mode
        = ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0666 & ~currentUmask();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure("create a file in", folder, errno);
    std::string why;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0)
        why = failure("write", temporary, errno);
    if (::close(fd) != 0 && why.empty())
        why = failure("write", temporary, errno);
    if (why.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        why = failure("replace", path, errno);
    if (!why.empty()) {
        ::unlink(temporary.c_str());
        return why;
    }
    syncFolder(folder);
    return {};
}

bool isLinkToNothing(const std::string &path)
{
    const int error = errno;
    struct stat info = {};
    const bool dangling = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)
        && ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
    errno = error;
    return dangling;
}

void makeFoldersFor(const std::string &path)
{
    // Each one made for this user alone, as the XDG base directory rules ask,
    // whatever the umask.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::path made;
    for (const auto &part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0)
            ::chmod(made.c_str(), 0700); // the umask may have taken more than asked
    }
}

} // namespace zephra
