#pragma once

#include <chrono>
#include <vector>

#include <sys/types.h>

namespace zephra::bench {

class LineTap;

// CPU time this process has used, less the line tap's reader thread: the far
// end of the line is not part of the program.
std::chrono::nanoseconds programCpuTime(const LineTap &line);

// Keeps every core busy with a child process that spins, for as long as it
// lives: a machine with other work on it.
class BusyCores
{
public:
    explicit BusyCores(int cores);
    ~BusyCores();
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::vector<pid_t> children_;
};

} // namespace zephra::bench
