#include "app/signal_bridge.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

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

struct SignalBridge::Platform
{
    struct Watched
    {
        int signal;
        struct sigaction before;
    };
    std::vector<Watched> watched;
    QSocketNotifier *notifier = nullptr;
};

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent)
    , platform_(std::make_unique<Platform>())
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the default actions stand: no worse than before
    platform_->notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(platform_->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char numbers[16];
        ssize_t got;
        while ((got = ::read(pipeEnds[0], numbers, sizeof numbers)) > 0)
            for (ssize_t i = 0; i < got; ++i)
                deliver(numbers[i]);
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) == 0)
            platform_->watched.push_back({signal, before});
    }
}

SignalBridge::~SignalBridge()
{
    for (const Platform::Watched &watched : platform_->watched)
        ::sigaction(watched.signal, &watched.before, nullptr);
    delete platform_->notifier;
    for (int &end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void SignalBridge::deliver(int signal)
{
    if (received_ == 0)
        received_ = signal;
    Q_EMIT arrived(signal);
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
