// The signals that ask a program to end: caught while a StopSignals lives,
// each counted once, the first remembered, and what was there before back
// at its end; one ignored at start stays ignored.

#include "plain_check.h"

#include "platform/stop_signals.h"

#include <csignal>
#include <vector>

#ifndef _WIN32
#    include <poll.h>
#endif

using namespace zephra;

namespace {

std::sig_atomic_t volatile before = 0;

extern "C" void remember(int signal)
{
    before = signal;
}

} // namespace

PLAIN_TEST(aStopSignalIsCaughtAndTheFirstRemembered)
{
    {
        StopSignals stop;
        CHECK_EQ(StopSignals::received(), 0);
        std::raise(SIGTERM);
        std::raise(SIGINT);
        CHECK_EQ(StopSignals::received(), SIGTERM);
#ifndef _WIN32
        // The event loop's descriptor is readable, once, with both in order.
        pollfd ready {stop.descriptor(), POLLIN, 0};
        CHECK_EQ(::poll(&ready, 1, 0), 1);
        CHECK(stop.takeArrived() == (std::vector<int> {SIGTERM, SIGINT}));
        CHECK_EQ(::poll(&ready, 1, 0), 0);
#endif
    }
    // A new one starts afresh.
    StopSignals again;
    CHECK_EQ(StopSignals::received(), 0);
}

PLAIN_TEST(theHandlersThereWereComeBackAndAnIgnoredSignalStaysIgnored)
{
    std::signal(SIGTERM, remember);
    std::signal(SIGINT, SIG_IGN);
    {
        const StopSignals stop;
        std::raise(SIGINT); // would end the test run, were it not ignored still
        CHECK_EQ(StopSignals::received(), 0);
    }
    std::raise(SIGTERM);
    CHECK_EQ(static_cast<int>(before), SIGTERM);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}
