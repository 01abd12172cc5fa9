/*
 * Runs one command against the users file and turns the outcome into an exit status. The file is
 * loaded into a UsersFile first, the command then changes or lists that copy in memory, and only
 * adding and removing write it back through save(). Results go to `out`, while prompts and errors
 * go to `err`, so a script can read the list without them. Failures return 1, and a command not
 * handled here returns 2.
 */
#include "web/user_commands.h"

#include "settings/regular_file.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zephra::web {
namespace {

constexpr size_t LEAST_PASSWORD = 8;
constexpr size_t MOST_PASSWORD = 1024;

// One line from the terminal with its echo off.
std::string askHidden(const char *prompt, std::istream &input, std::ostream &err)
{
    err << prompt << std::flush;
    termios saved {};
    // This fails when standard input is no terminal, and then no settings are changed or restored.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only the echo goes; line editing stays as it was. TCSAFLUSH also drops keys typed before
        // the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(input, line);
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    err << "\n";
    return line;
}

std::optional<std::string> readPassword(std::istream &input, bool terminal, std::ostream &err)
{
    std::string password;
    if (terminal) {
        password = askHidden("Password: ", input, err);
        if (askHidden("Password again: ", input, err) != password) {
            err << "zephra-web: the passwords differ\n";
            return std::nullopt;
        }
    } else if (!std::getline(input, password)) {
        err << "zephra-web: no password on standard input\n";
        return std::nullopt;
    }
    // getline removes only the "\n", so a line ending in "\r\n" leaves one "\r" that would
    // otherwise become part of the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.size() < LEAST_PASSWORD || password.size() > MOST_PASSWORD) {
        err << "zephra-web: a password has 8 to 1024 characters\n";
        return std::nullopt;
    }
    return password;
}

int addUser(UsersFile &users, const Options &options, std::istream &input, bool terminal,
            std::ostream &out, std::ostream &err)
{
    const auto password = readPassword(input, terminal, err);
    if (!password)
        return 1;
    // Must be asked before put(), after which the name is always found.
    const bool replaced = users.find(options.user) != nullptr;
    users.put({options.user, *options.role, hashPassword(*password)});
    if (const std::string problem = users.save(); !problem.empty()) {
        err << "zephra-web: cannot save the users: " << problem << "\n";
        return 1;
    }
    out << (replaced ? "changed " : "added ") << options.user << " (" << roleName(*options.role)
        << ")\n";
    return 0;
}

} // namespace

int runUserCommand(const Options &options, const std::string &configDir, std::istream &input,
                   bool inputIsTerminal, std::ostream &out, std::ostream &err)
{
    makeFoldersFor(configDir + "/" + USERS_FILE_NAME);
    UsersFile users(configDir + "/" + USERS_FILE_NAME);
    // Stopping here keeps a file that could not be read from being overwritten by a save() of an
    // empty list.
    if (const std::string problem = users.load(); !problem.empty()) {
        err << "zephra-web: " << problem << "\n";
        return 1;
    }
    switch (options.command) {
    case Command::AddUser:
        return addUser(users, options, input, inputIsTerminal, out, err);
    case Command::RemoveUser:
        if (!users.remove(options.user)) {
            err << "zephra-web: no user " << options.user << "\n";
            return 1;
        }
        if (const std::string problem = users.save(); !problem.empty()) {
            err << "zephra-web: cannot save the users: " << problem << "\n";
            return 1;
        }
        out << "removed " << options.user << "\n";
        return 0;
    case Command::ListUsers:
        for (const User &user : users.users())
            out << user.name << " " << roleName(user.role) << "\n";
        return 0;
    default:
        return 2;
    }
}

} // namespace zephra::web
