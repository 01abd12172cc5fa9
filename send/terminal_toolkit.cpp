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

void catchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = remember;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

int stopSignal()
{
    return caught;
}

void endByStopSignal()
{
    const int signal = caught;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

void TerminalToolkit::messageBox(const std::string &message, const std::string &)
{
    std::cerr << "zephra-send: " << message << std::endl;
}

TimedHold::TimedHold(int repetitions, Schedule dueAfterFirst)
    : repetitions_(repetitions)
    , dueAfterFirst_(std::move(dueAfterFirst))
{ }

int TimedHold::doEvents()
{
    if (started_ == 0)
        first_ = std::chrono::steady_clock::now();
    else
        std::this_thread::sleep_until(first_ + dueAfterFirst_(started_));
    ++started_;
    return 1;
}

} // namespace zephra::send
