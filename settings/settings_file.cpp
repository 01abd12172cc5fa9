#include "settings/settings_file.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephra {
namespace {

// Opens the settings file with the given access. Anything but a regular file
// is refused, so a FIFO or a device in its place can never block the panel.
int openSettings(const std::string &path, int access)
{
    const int fd = ::open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// For reading and writing, creating the file empty when missing; a file the
// panel may only read (no write permission, a read-only medium) is still read.
int openSettingsToRead(const std::string &path)
{
    const int fd = openSettings(path, O_RDWR | O_CREAT);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        return openSettings(path, O_RDONLY);
    return fd;
}

int16_t fromLittleEndian(const unsigned char *bytes)
{
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

void toLittleEndian(int16_t value, unsigned char *bytes)
{
    const auto raw = static_cast<uint16_t>(value);
    bytes[0] = static_cast<unsigned char>(raw & 0xff);
    bytes[1] = static_cast<unsigned char>(raw >> 8);
}

bool writeAt(int fd, int16_t value, off_t offset)
{
    unsigned char bytes[2];
    toLittleEndian(value, bytes);
    return ::pwrite(fd, bytes, 2, offset) == 2;
}

// The configuration folder is made when missing, also when it went away
// while the panel was running.
void makeFolderOf(const std::string &path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
}

// Reads the fields the file holds whole, and closes it.
StoredSettings readFields(int fd)
{
    StoredSettings stored;
    unsigned char bytes[4] = {};
    const ssize_t size = ::pread(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (size >= 2)
        stored.port = fromLittleEndian(bytes);
    if (size >= 4)
        stored.beep = fromLittleEndian(bytes + 2);
    return stored;
}

} // namespace

StoredSettings readSettingsFile(const std::string &path)
{
    makeFolderOf(path);
    const int fd = openSettingsToRead(path);
    return fd < 0 ? StoredSettings {} : readFields(fd);
}

std::optional<StoredSettings> peekSettingsFile(const std::string &path)
{
    const int fd = openSettings(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    return readFields(fd);
}

bool writeSettingsFile(const std::string &path, std::optional<int16_t> port, int16_t beep)
{
    makeFolderOf(path);
    const int fd = openSettings(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return false;
    // No port (the failure marker is no choice of the user's): keep the stored
    // one. A file too short to hold a whole port field gave the panel port 0
    // at start-up; that 0 is written, so that the stray first byte can never
    // join the zero written after it into a port nobody chose.
    struct stat info = {};
    const bool portFieldWhole = ::fstat(fd, &info) == 0 && info.st_size >= 2;
    if (!port && !portFieldWhole)
        port = 0;
    bool written = !port || writeAt(fd, *port, 0);
    written = writeAt(fd, beep, 2) && written;
    return ::close(fd) == 0 && written;
}

} // namespace zephra
