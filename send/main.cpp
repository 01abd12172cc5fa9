// zephra-send: the panel's keys from scripts and terminals.

#include "send/program.h"

#include <exception>
#include <iostream>

int main(int argc, char *argv[])
{
    // Caught here, an exception unwinds the stack: the port is closed and
    // the line's lock file removed on the way out.
    try {
        return zephra::send::runProgram(std::vector<std::string>(argv + 1, argv + argc), std::cin,
                                        std::cout, std::cerr);
    } catch (const std::exception &error) {
        std::cerr << "zephra-send: " << error.what() << std::endl;
        return zephra::send::EXIT_SEND_FAILED;
    }
}
