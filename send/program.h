#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zephra::send {

// Exit statuses of zephra-send.
constexpr int EXIT_SENT = 0;
constexpr int EXIT_SEND_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The whole program on the arguments after its name; `in` holds the keys
// of "-".
int runProgram(const std::vector<std::string> &arguments, std::istream &in, std::ostream &out,
               std::ostream &err);

} // namespace zephra::send
