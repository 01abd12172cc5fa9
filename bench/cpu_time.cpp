/*
 * Measures the processor time of the program under test and loads the machine with spinning child
 * processes. A reading is the CPU clock of the whole process less that of the line tap's reader
 * thread, so callers subtract two readings.
 */
#include "cpu_time.h"

#include "line_tap.h"

#include <csignal>
#include <ctime>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zephra::bench {

std::chrono::nanoseconds programCpuTime(const LineTap &line)
{
    timespec process {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    const auto total
        = std::chrono::seconds(process.tv_sec) + std::chrono::nanoseconds(process.tv_nsec);
    return total - line.readerCpuTime();
}

BusyCores::BusyCores(int cores, Session session)
{
    for (int i = 0; i < cores; ++i) {
        const pid_t child = ::fork();
        // The child stays in this branch until it is killed, so it never goes on to fork children
        // of its own.
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the benchmark
            if (session == Session::Other)
                ::setsid();
            for (;;)
                asm volatile(""); // a loop the compiler keeps
        }
        if (child > 0)
            children_.push_back(child);
    }
}

BusyCores::~BusyCores()
{
    // The spinning loop never ends by itself; waitpid() then reaps the child so that no zombie
    // stays behind.
    for (const pid_t child : children_) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

} // namespace zephra::bench
