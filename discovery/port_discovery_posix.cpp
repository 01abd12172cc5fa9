/*
 * Gathers, through POSIX calls, the facts about access that discovery weighs elsewhere: the groups
 * of the process and of its user, the owner and mode of a node, and where links lead. Each
 * function returns plain values and keeps no state. A lookup that fails shortens the result: fewer
 * groups, nullopt, or the path as given.
 */
#include "discovery/port_discovery.h"

#include <algorithm>
#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephra {
namespace {

std::string nameOfUser(uint32_t uid)
{
    // The entry lives in static storage that a later lookup may overwrite, so the name is copied
    // out at once.
    const passwd *entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

std::string nameOfGroup(uint32_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

} // namespace

Credentials currentCredentials()
{
    Credentials credentials;
    credentials.processGroups.push_back(::getegid());
    // Size 0 only asks for the number of supplementary groups.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) == count)
        credentials.processGroups.insert(credentials.processGroups.end(), groups.begin(),
                                         groups.end());

    const passwd *user = ::getpwuid(::getuid());
    if (!user)
        return credentials;
    int size = 32;
    std::vector<gid_t> joined(static_cast<size_t>(size));
    if (::getgrouplist(user->pw_name, user->pw_gid, joined.data(), &size) < 0) {
        // With 40 groups the first call fails on 32 slots and sets size to 40, so the second one
        // fits.
        joined.resize(static_cast<size_t>(size)); // size now tells how many there are
        if (::getgrouplist(user->pw_name, user->pw_gid, joined.data(), &size) < 0)
            size = 0;
    }
    credentials.userGroups.assign(joined.begin(), joined.begin() + size);
    return credentials;
}

std::optional<NodeInfo> nodeInfoOf(const std::string &path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    NodeInfo node;
    node.uid = info.st_uid;
    node.gid = info.st_gid;
    node.mode = info.st_mode & 07777;
    node.ownerName = nameOfUser(info.st_uid);
    node.groupName = nameOfGroup(info.st_gid);
    // The effective credentials decide, as they do for open(); this also
    // counts access lists and the powers of root.
    node.mayOpen = ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    return node;
}

std::map<std::string, std::string> byIdLinks(const std::string &folder)
{
    std::map<std::string, std::string> links;
    std::error_code error;
    // A folder that cannot be opened sets error and yields the end iterator, leaving the map
    // empty.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string link = entry.path().string();
        links[link] = resolvedDevicePath(link);
    }
    return links;
}

std::string resolvedDevicePath(const std::string &path)
{
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

} // namespace zephra
