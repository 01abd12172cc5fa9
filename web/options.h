#pragma once

// zephra-web's command line.

#include "web/server.h"
#include "web/users.h"

#include <optional>
#include <string>
#include <vector>

namespace zephra::web {

enum class Command { Serve, AddUser, RemoveUser, ListUsers, Help, Version };

struct Options
{
    Command command = Command::Serve;
    std::optional<std::string> instrument;
    ServerOptions server;
    std::string user; // --add-user, --remove-user
    std::optional<Role> role;
};

// The options, or why they are refused (the message for standard error).
struct ParsedOptions
{
    Options options;
    std::string problem;
};

ParsedOptions parseOptions(const std::vector<std::string> &arguments);

// "127.0.0.1:8080", "[::1]:8080", "localhost:0"; nullopt when not of that form.
std::optional<Listen> parseListen(const std::string &text);

extern const char *const USAGE;

} // namespace zephra::web
