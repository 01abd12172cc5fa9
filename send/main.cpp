// zephra-send: the panel's keys from scripts and terminals.

#include "send/program.h"

#include <iostream>

int main(int argc, char *argv[])
{
    return zephra::send::runProgram(std::vector<std::string>(argv + 1, argv + argc), std::cin,
                                    std::cout, std::cerr);
}
