/*
 * Turns stop signals into something a program can ask for or poll. The handler keeps the first
 * signal in an atomic and sends the number through a non-blocking pipe, which takeArrived()
 * drains. The constructor sets up the pipe and the handlers, the destructor undoes both, and
 * endBySignal() works without them.
 */
#include "platform/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace zephra {
namespace {

constexpr int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler reaches: there is one StopSignals at a time.
std::atomic<int> first {0};
int pipeEnds[2] = {-1, -1};
struct sigaction before[sizeof CAUGHT / sizeof CAUGHT[0]];
bool watched[sizeof CAUGHT / sizeof CAUGHT[0]] = {};

extern "C" void onStopSignal(int signal)
{
    // Only what is safe in a handler. A full pipe (a storm of signals)
    // drops the byte instead of blocking.
    const int savedErrno = errno;
    int none = 0;
    // Succeeds only while the value is 0, so after SIGINT and then SIGTERM it still holds SIGINT.
    first.compare_exchange_strong(none, signal);
    const unsigned char number = static_cast<unsigned char>(signal);
    if (pipeEnds[1] >= 0) [[maybe_unused]]
        const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals()
{
    first = 0;
    // The pipe must exist before a handler can write to it.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        pipeEnds[0] = pipeEnds[1] = -1;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(CAUGHT); ++i) {
        watched[i] = ::sigaction(CAUGHT[i], nullptr, &before[i]) == 0
            && before[i].sa_handler != SIG_IGN && ::sigaction(CAUGHT[i], &action, nullptr) == 0;
    }
}

// Handlers go back first, so that ours is out of the way before its descriptor closes. The first
// signal stays readable through received() until the next construction.
StopSignals::~StopSignals()
{
    for (size_t i = 0; i < std::size(CAUGHT); ++i) {
        if (watched[i])
            ::sigaction(CAUGHT[i], &before[i], nullptr);
        watched[i] = false;
    }
    for (int &end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

int StopSignals::received()
{
    return first;
}

int StopSignals::descriptor() const
{
    return pipeEnds[0];
}

std::vector<int> StopSignals::takeArrived()
{
    std::vector<int> arrived;
    unsigned char numbers[16];
    ssize_t got;
    // The pipe does not block: once it is empty, read() returns -1 and the loop ends.
    while (pipeEnds[0] >= 0 && (got = ::read(pipeEnds[0], numbers, sizeof numbers)) > 0)
        arrived.insert(arrived.end(), numbers, numbers + got);
    return arrived;
}

void endBySignal(int signal)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // raise() would leave a blocked signal merely pending, so it is unblocked first.
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal); // only if the signal could not end the process
}

} // namespace zephra
