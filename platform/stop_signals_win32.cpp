#include "platform/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace zephra {
namespace {

// The C runtime turns Ctrl+C and Ctrl+Break in the console into SIGINT and
// SIGBREAK; Windows has no hang-up signal.
constexpr int CAUGHT[] = {SIGINT, SIGTERM, SIGBREAK};

std::atomic<int> first {0};
using Handler = void (*)(int);
Handler before[std::size(CAUGHT)] = {};

extern "C" void onStopSignal(int signal)
{
    int none = 0;
    first.compare_exchange_strong(none, signal);
}

} // namespace

StopSignals::StopSignals()
{
    first = 0;
    for (size_t i = 0; i < std::size(CAUGHT); ++i) {
        before[i] = std::signal(CAUGHT[i], onStopSignal);
        if (before[i] == SIG_IGN)
            std::signal(CAUGHT[i], SIG_IGN); // ignored by whoever started us: stays so
    }
}

StopSignals::~StopSignals()
{
    for (size_t i = 0; i < std::size(CAUGHT); ++i) {
        if (before[i] != SIG_ERR)
            std::signal(CAUGHT[i], before[i]);
    }
}

int StopSignals::received()
{
    return first;
}

int StopSignals::descriptor() const
{
    return -1;
}

std::vector<int> StopSignals::takeArrived()
{
    return {};
}

void endBySignal(int signal)
{
    std::fflush(nullptr);
    std::_Exit(128 + signal);
}

} // namespace zephra
