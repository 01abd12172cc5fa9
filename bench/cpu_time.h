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
// lives: a machine with other work on it. The scheduler shares the processor
// between sessions first (autogroups), then within each: a build started in
// a terminal is a session of its own, a job started beside the panel from
// the same shell is not.
class BusyCores
{
public:
    enum class Session { Other, Panels };
    BusyCores(int cores, Session session);
    ~BusyCores();
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::vector<pid_t> children_;
};

} // namespace zephra::bench
