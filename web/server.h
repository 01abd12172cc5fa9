#pragma once

// The HTTP and WebSocket server: the page, the logins, and the pages'
// WebSockets to the hub.

#include <chrono>
#include <string>
#include <vector>

namespace zephra::web {

struct Listen
{
    std::string address; // as given: 127.0.0.1, ::1, 0.0.0.0, ...
    unsigned short port = 0; // 0: the system picks one (printed at start)
};

struct ServerOptions
{
    std::vector<Listen> listen;
    std::string configDir; // the instrument's folder
    std::string certificate; // PEM files; empty: made in configDir when HTTPS is needed
    std::string key;
    bool httpsEverywhere = false; // also on loopback addresses
    std::chrono::seconds sessionIdle = std::chrono::minutes(30); // a login unused this long ends
};

// Serves until SIGTERM or SIGINT; returns the exit status (0 then).
int runServer(const ServerOptions &options);

} // namespace zephra::web
