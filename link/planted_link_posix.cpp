/*
 * Walks a path one component at a time, as the kernel would, and stops at the first symbolic link
 * that mayFollow refuses. folder is the part already resolved, left the components still to come;
 * a link that may be followed puts its target's components in front of left.
 */
#include "link/planted_link_posix.h"

#include <climits>
#include <deque>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace zephra {
namespace {

constexpr int MOST_LINKS = 40; // as the kernel follows at most

std::deque<std::string> componentsOf(const std::string &path)
{
    std::deque<std::string> parts;
    std::istringstream stream(path);
    std::string part;
    while (std::getline(stream, part, '/')) {
        // ".." is kept, since where it leads depends on the links before it.
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    return parts;
}

std::string parentOf(const std::string &folder)
{
    const auto slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

bool mayFollow(const struct stat &link, const struct stat &folder)
{
    // Only a folder both sticky and writable by everybody restricts its links.
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

std::string currentFolder()
{
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) ? folder : "/";
}

} // namespace

std::optional<std::string> plantedLinkOnPath(const std::string &path)
{
    std::string folder = path.rfind('/', 0) == 0 ? "/" : currentFolder();
    std::deque<std::string> left = componentsOf(path);
    int links = 0;
    while (!left.empty()) {
        const std::string part = left.front();
        left.pop_front();
        if (part == "..") {
            folder = parentOf(folder);
            continue;
        }
        std::string next = folder == "/" ? std::string() : folder;
        next.append(1, '/').append(part);
        struct stat entry = {};
        if (::lstat(next.c_str(), &entry) != 0)
            return std::nullopt;
        if (!S_ISLNK(entry.st_mode)) {
            folder = next;
            continue;
        }
        // If the folder can't be examined, the link is refused too.
        struct stat holder = {};
        if (::stat(folder.c_str(), &holder) != 0 || !mayFollow(entry, holder))
            return next;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.c_str(), target, sizeof target - 1);
        // The 41st link ends the walk, so a loop of links can't run forever.
        if (length <= 0 || ++links > MOST_LINKS)
            return std::nullopt;
        const std::string where(target, static_cast<size_t>(length));
        // A relative target goes on from the link's own folder, an absolute one from the root.
        if (where[0] == '/')
            folder.assign(1, '/');
        auto more = componentsOf(where);
        left.insert(left.begin(), more.begin(), more.end());
    }
    return std::nullopt;
}

} // namespace zephra
