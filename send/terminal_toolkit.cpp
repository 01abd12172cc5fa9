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
void catchStopSignals()
{
    // The C runtime turns Ctrl+C and Ctrl+Break in the console into SIGINT
    // and SIGBREAK; Windows has no hang-up signal.
    for (int signal : {SIGINT, SIGTERM, SIGBREAK})
        std::signal(signal, remember);
}
#else
void catchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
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

void TerminalToolkit::messageBox(const std::string &message, const std::string &)
{
    std::cerr << "zephra-send: " << message << std::endl;
}

int TerminalToolkit::waitForEventsUntil(std::chrono::steady_clock::time_point deadline)
{
    // A sleep may end early: on Windows one shorter than a millisecond does
    // not sleep at all, and a hold that woke before its time would count a
    // repetition it never sent.
    while (std::chrono::steady_clock::now() < deadline && stopSignal() == 0)
        std::this_thread::sleep_until(deadline);
    return 1; // the one "window": the terminal
}

TimedHold::TimedHold(int repetitions)
    : repetitions_(repetitions)
{ }

int TimedHold::waitForEventsUntil(std::chrono::steady_clock::time_point deadline)
{
    ++started_;
    return TerminalToolkit::waitForEventsUntil(deadline);
}

} // namespace zephra::send
