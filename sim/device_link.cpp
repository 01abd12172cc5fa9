/*
 * Ties a symbolic link to the life of an object: the constructor makes it, and the destructor
 * removes it only while it still points at the same target.
 */
#include "sim/device_link.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace zephra::sim {
namespace {

std::string linkTarget(const std::string &path)
{
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    // readlink adds no terminating null, so the length it returns bounds the text.
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

bool isDanglingLink(const std::string &path)
{
    struct stat info = {};
    // lstat looks at the link itself and stat follows it; errno is read only once stat has failed.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)
        && ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

} // namespace

DeviceLink::DeviceLink(std::string path, std::string target)
    : path_(std::move(path))
    , target_(std::move(target))
{
    // symlink never replaces an existing entry, so a dangling link must go first.
    if (isDanglingLink(path_))
        ::unlink(path_.c_str());
    if (::symlink(target_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        std::string reason = std::strerror(error);
        if (error == EEXIST)
            reason = "something is already there (remove it, or choose another path)";
        else if (error == ENOENT)
            reason = "its folder does not exist";
        throw std::runtime_error("cannot make the link " + path_ + ": " + reason);
    }
}

DeviceLink::~DeviceLink()
{
    if (linkTarget(path_) == target_)
        ::unlink(path_.c_str());
}

} // namespace zephra::sim
