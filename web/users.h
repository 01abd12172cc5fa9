#pragma once

// The people who may use the browser panel: a file in the instrument's
// folder, one user a line ("NAME ROLE HASH"), readable by its owner only.
// Passwords are kept as argon2id hashes (libsodium's crypto_pwhash_str),
// never in the clear.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephra::web {

// Viewers watch; controllers also press keys and set OPTIONS; admins also
// end another client's control.
enum class Role { Viewer, Controller, Admin };

std::optional<Role> roleNamed(std::string_view name);
const char *roleName(Role role);
bool mayControl(Role role);

inline constexpr const char *USERS_FILE_NAME = "web-users";

// Why `name` cannot name a user (1 to 32 of A-Z a-z 0-9 . _ -, not starting
// with a dot or a dash); nullopt when it can.
std::optional<std::string> userNameProblem(std::string_view name);

struct User
{
    std::string name;
    Role role;
    std::string hash;
};

class UsersFile
{
public:
    explicit UsersFile(std::string path);

    // Reads the file; a missing file is one with no user. Returns why it
    // could not be read (unreadable, readable by others, a line not
    // understood), empty when it was.
    std::string load();
    // Writes the file whole, mode 0600, replacing the old one at once.
    std::string save() const;

    const std::vector<User> &users() const { return users_; }
    const User *find(std::string_view name) const;
    // Adds the user or replaces the one of that name.
    void put(User user);
    bool remove(std::string_view name);

private:
    std::string path_;
    std::vector<User> users_;
};

// An argon2id hash of the password, in crypto_pwhash_str's text form.
std::string hashPassword(std::string_view password);
// Whether the password matches the hash (in constant time for the hash).
bool passwordMatches(const std::string &hash, std::string_view password);

} // namespace zephra::web
