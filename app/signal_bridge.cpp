#include "app/signal_bridge.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace zephra {
namespace {

// The pipe's two ends; only one bridge exists at a time.
int pipeEnds[2] = {-1, -1};

void onSignal(int signal)
{
    // Nothing but write() here: it is safe in a handler, and a full pipe
    // (a storm of signals) drops the byte instead of blocking.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = savedErrno;
}

} // namespace

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the default actions stand: no worse than before
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalBridge::readPipe);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) == 0)
            watched_.push_back({signal, before});
    }
}

SignalBridge::~SignalBridge()
{
    for (const Watched &watched : watched_)
        ::sigaction(watched.signal, &watched.before, nullptr);
    delete notifier_;
    for (int &end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void SignalBridge::readPipe()
{
    unsigned char numbers[16];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (received_ == 0)
                received_ = numbers[i];
            Q_EMIT arrived(numbers[i]);
        }
    }
}

void endBySignal(int signal)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal); // only if the signal could not end the process
}

} // namespace zephra
