#include "send/terminal_toolkit.h"

#include <iostream>
#include <thread>

namespace zephra::send {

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
