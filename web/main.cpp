// zephra-web: the panel in a browser.

#include "settings/config_paths.h"
#include "settings/instrument.h"
#include "settings/regular_file.h"
#include "web/options.h"
#include "web/server.h"
#include "web/user_commands.h"

#include <csignal>
#include <exception>
#include <iostream>

#include <unistd.h>

// Exit status 2 marks a refused command line. What is thrown inside the try block, such as by a
// port already in use, ends as one line on standard error and status 1.
int main(int argc, char *argv[])
{
    using namespace zephra::web;
    // Without this, writing to a connection or pipe whose other end has gone could end the whole
    // process by signal; ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.problem.empty()) {
        std::cerr << "zephra-web: " << parsed.problem << "\n" << USAGE;
        return 2;
    }
    Options options = parsed.options;
    if (options.command == Command::Help) {
        std::cout << USAGE;
        return 0;
    }
    if (options.command == Command::Version) {
        std::cout << "zephra-web " << ZEPHRA_VERSION << "\n";
        return 0;
    }
    const std::string configDir
        = zephra::instrumentConfigDir(zephra::defaultConfigDir(), options.instrument);
    try {
        if (options.command != Command::Serve)
            return runUserCommand(options, configDir, std::cin, ::isatty(STDIN_FILENO) == 1,
                                  std::cout, std::cerr);
        // The argument is the path of the users file, not of the folder. This comes before
        // runServer, which loads that file and may have a certificate made in the same folder.
        zephra::makeFoldersFor(configDir + "/" + USERS_FILE_NAME);
        options.server.configDir = configDir;
        return runServer(options.server);
    } catch (const std::exception &error) {
        std::cerr << "zephra-web: " << error.what() << "\n";
        return 1;
    }
}
