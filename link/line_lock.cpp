#include "link/line_lock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace zephra {

std::string lockFileName(const std::string &device)
{
    // Other programs lock the name of the device node itself.
    char resolved[PATH_MAX];
    std::string name = ::realpath(device.c_str(), resolved) ? resolved : device;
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

std::optional<pid_t> lockFileOwner(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[32] = {};
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return std::nullopt;
    long pid = 0;
    if (size == 4 && (text[0] < '0' || text[0] > '9') && text[0] != ' ') {
        int binary = 0; // some old programs wrote the number in binary
        std::memcpy(&binary, text, sizeof binary);
        pid = binary;
    } else {
        pid = std::strtol(text, nullptr, 10);
    }
    if (pid <= 0 || pid > INT_MAX)
        return std::nullopt;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
        return static_cast<pid_t>(pid);
    return std::nullopt;
}

} // namespace zephra
