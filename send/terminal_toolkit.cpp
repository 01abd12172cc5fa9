#include "send/terminal_toolkit.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace zephra::send {
namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void remember(int signal)
{
    caught = signal;
}

} // namespace

#ifdef _WIN32
void ignoreBrokenPipe()
{
    // Windows has no SIGPIPE: a write to a closed pipe fails as it is.
}

void catchStopSignals()
{
    // The C runtime turns Ctrl+C and Ctrl+Break in the console into SIGINT
    // and SIGBREAK; Windows has no hang-up signal.
    for (int signal : {SIGINT, SIGTERM, SIGBREAK}) {
        if (std::signal(signal, remember) == SIG_IGN)
            std::signal(signal, SIG_IGN); // ignored by whoever started us: stays so
    }
}
#else
void ignoreBrokenPipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void catchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    // A signal ignored at start stays ignored: nohup ignores SIGHUP, and a
    // shell ignores SIGINT in its background jobs.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}
#endif

int stopSignal()
{
    return caught;
}

void endByStopSignal()
{
    const int signal = caught;
    // Windows' default action for these exits with status 3, which would read
    // as a failed send: there the shells' 128 + signal stands instead.
#ifndef _WIN32
    std::signal(signal, SIG_DFL);
    std::raise(signal);
#endif
    std::_Exit(128 + signal);
}

void TerminalToolkit::messageBox(const std::string &, const std::string &, const std::string &)
{
    // The panel's upper-case box text is the panel's: the reason was reported.
}

int TerminalToolkit::waitForEventsUntil(std::chrono::steady_clock::time_point deadline)
{
#ifdef _WIN32
    // Windows sleeps whole milliseconds, and not at all for less than one:
    // rounded up, a caller that waits again does not spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    if (left.count() > 0)
        std::this_thread::sleep_for(left);
#else
    std::this_thread::sleep_until(deadline);
#endif
    return 1; // the one "window": the terminal
}

} // namespace zephra::send
