/*
 * Keeps the users in a vector that load() fills from the file and save() writes back whole; put()
 * and remove() change only the vector. Each line passes the name, role and hash checks before it
 * becomes a User, and one bad line empties the list. Password hashing stands apart from the file:
 * hashPassword() makes the text stored in a User, and passwordMatches() checks a password against
 * it.
 */
#include "web/users.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephra::web {
namespace {

constexpr size_t MAX_NAME = 32;
constexpr off_t MAX_FILE_BYTES = 1 << 20;

// Reads errno, so call it right after the failure, before another system call can change it.
std::string systemError(const std::string &path)
{
    return path + ": " + std::strerror(errno);
}

bool nameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
        || c == '_' || c == '-';
}

// Wants exactly three fields: a fourth word makes the line invalid, as does an unknown role or a
// hash of another kind.
std::optional<User> parseLine(const std::string &line)
{
    std::istringstream fields(line);
    std::string name, role, hash, extra;
    if (!(fields >> name >> role >> hash) || (fields >> extra))
        return std::nullopt;
    const auto parsedRole = roleNamed(role);
    if (userNameProblem(name) || !parsedRole || hash.rfind("$argon2id$", 0) != 0)
        return std::nullopt;
    return User {name, *parsedRole, hash};
}

std::string readOwnedFile(const std::string &path, std::string &text)
{
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps the open
    // from waiting for a writer if the path is a FIFO, which the file type check below then
    // rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // A missing file is no problem: `text` stays empty, which load() reads as no users.
    if (fd < 0)
        return errno == ENOENT ? std::string() : systemError(path);
    struct stat info
    {
    };
    std::string problem;
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read even if the path is replaced meanwhile. Any permission bit for group or others is
    // refused: 0640 & 077 leaves 040, while 0600 leaves 0.
    if (::fstat(fd, &info) != 0)
        problem = systemError(path);
    else if (!S_ISREG(info.st_mode))
        problem = path + ": not a regular file";
    else if ((info.st_mode & 077) != 0)
        problem = path + ": others may read it; make it readable by its owner only (chmod 600)";
    else if (info.st_size > MAX_FILE_BYTES)
        problem = path + ": larger than 1 MB";
    else {
        text.resize(static_cast<size_t>(info.st_size));
        if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            problem = systemError(path);
    }
    ::close(fd);
    return problem;
}

} // namespace

std::optional<Role> roleNamed(std::string_view name)
{
    if (name == "viewer")
        return Role::Viewer;
    if (name == "controller")
        return Role::Controller;
    if (name == "admin")
        return Role::Admin;
    return std::nullopt;
}

const char *roleName(Role role)
{
    switch (role) {
    case Role::Viewer:
        return "viewer";
    case Role::Controller:
        return "controller";
    case Role::Admin:
        return "admin";
    }
    // Reached only by a value outside the enum, which gets the name of the role with the fewest
    // rights.
    return "viewer";
}

bool mayControl(Role role)
{
    return role == Role::Controller || role == Role::Admin;
}

std::optional<std::string> userNameProblem(std::string_view name)
{
    if (name.empty() || name.size() > MAX_NAME)
        return "a user name has 1 to 32 characters";
    if (!std::all_of(name.begin(), name.end(), nameCharacter))
        return "a user name holds only letters, digits, '.', '_' and '-'";
    if (name.front() == '.' || name.front() == '-')
        return "a user name does not start with '.' or '-'";
    return std::nullopt;
}

UsersFile::UsersFile(std::string path)
    : path_(std::move(path))
{ }

std::string UsersFile::load()
{
    users_.clear();
    std::string text;
    if (std::string problem = readOwnedFile(path_, text); !problem.empty())
        return problem;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Skipped lines still count, so the number in an error is the real line of the file. The
        // blank test comes first because front() needs a line that is not empty.
        if (line.find_first_not_of(" \t\r") == std::string::npos || line.front() == '#')
            continue;
        const auto user = parseLine(line);
        // A name seen twice is an error too, so names stay unique in the list.
        if (!user || find(user->name)) {
            users_.clear();
            return path_ + ":" + std::to_string(number)
                + ": not a line \"NAME ROLE HASH\" of a new user";
        }
        users_.push_back(*user);
    }
    return {};
}

std::string UsersFile::save() const
{
    // The new file lies beside the old one because rename() works only within one file system. A
    // leftover from an interrupted save is removed first, since O_EXCL fails on an existing file.
    const std::string temporary = path_ + ".new";
    ::unlink(temporary.c_str());
    const int fd
        = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return systemError(temporary);
    std::string text = "# zephra-web users: NAME ROLE ARGON2ID-HASH (zephra-web --add-user)\n";
    for (const User &user : users_)
        text += user.name + ' ' + roleName(user.role) + ' ' + user.hash + '\n';
    // fsync comes before the rename, so the real name does not come to point at data that has not
    // reached the disk.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
        && ::fsync(fd) == 0;
    std::string problem = written ? std::string() : systemError(temporary);
    // close() can report a late write error; an earlier problem is kept in preference to it.
    if (::close(fd) != 0 && problem.empty())
        problem = systemError(temporary);
    // Until this succeeds the old file is untouched, so a failed save loses no users.
    if (problem.empty() && ::rename(temporary.c_str(), path_.c_str()) != 0)
        problem = systemError(path_);
    if (!problem.empty())
        ::unlink(temporary.c_str());
    return problem;
}

// The pointer leads into the vector: do not keep it across load(), put() or remove().
const User *UsersFile::find(std::string_view name) const
{
    const auto found = std::find_if(users_.begin(), users_.end(),
                                    [&](const User &user) { return user.name == name; });
    return found == users_.end() ? nullptr : &*found;
}

void UsersFile::put(User user)
{
    const auto found = std::find_if(users_.begin(), users_.end(),
                                    [&](const User &old) { return old.name == user.name; });
    // A replaced user keeps its place, so the order of lines in the file does not change.
    if (found == users_.end())
        users_.push_back(std::move(user));
    else
        *found = std::move(user);
}

bool UsersFile::remove(std::string_view name)
{
    const auto before = users_.size();
    std::erase_if(users_, [&](const User &user) { return user.name == name; });
    return users_.size() != before;
}

// Each call draws a new salt, so the same password gives a different text every time; compare with
// passwordMatches(), not with ==. Failure throws, so no unusable hash is returned.
std::string hashPassword(std::string_view password)
{
    // sodium_init() returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("not enough memory to hash the password");
    return hash;
}

// The salt and cost limits are read from the hash itself, so hashes made with other limits still
// verify. If the library cannot start, the answer is no match.
bool passwordMatches(const std::string &hash, std::string_view password)
{
    if (sodium_init() < 0)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

} // namespace zephra::web
