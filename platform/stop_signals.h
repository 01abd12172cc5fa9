#pragma once

#include <vector>

namespace zephra {

// The requests to end a program that come from outside: SIGINT (Ctrl+C) and
// SIGTERM, SIGHUP on POSIX, SIGBREAK (Ctrl+Break) on Windows. While a
// StopSignals lives they are caught instead of ending the program at once,
// so that it ends between two commands, the normal way, with its port
// closed. A signal the program was started with ignored stays ignored: nohup
// ignores SIGHUP, and a shell ignores SIGINT in its background jobs. One
// lives at a time; the handlers there were before come back with its end.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The first that arrived since the last StopSignals began; 0 while none
    // has. Any thread may ask.
    static int received();
    // POSIX: a descriptor that becomes readable when one arrives, for a
    // program's poll() or event loop; -1 on Windows, or where no pipe could
    // be made (the signals still count in received()).
    int descriptor() const;
    // The signals that arrived since the last call, in their order, emptying
    // the descriptor.
    std::vector<int> takeArrived();
};

// Ends the process by `signal` once the program has tidied up, so that its
// parent (a shell, a service manager) learns the true cause. POSIX: the
// signal's default action. Windows: the exit status 128 + signal, as shells
// report a program a signal ended (Windows' own would read as a failure).
[[noreturn]] void endBySignal(int signal);

} // namespace zephra
