/*
 * Feeds the stop signals read from a descriptor into Qt's event loop, remembering the first one as
 * the cause of the ending.
 */
#include "app/signal_bridge.h"

#include "platform/stop_signals.h"

#include <QSocketNotifier>

namespace zephra {

struct SignalBridge::Platform
{
    StopSignals stop;
};

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent)
    , platform_(std::make_unique<Platform>())
{
    const int descriptor = platform_->stop.descriptor();
    if (descriptor < 0)
        return; // the default actions stand: no worse than before
    auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        for (const int signal : platform_->stop.takeArrived())
            deliver(signal);
    });
}

// Defined here, where Platform is complete, as the unique_ptr needs to delete it.
SignalBridge::~SignalBridge() = default;

void SignalBridge::deliver(int signal)
{
    // Later signals are still emitted, but the first stays on record.
    if (received_ == 0)
        received_ = signal;
    Q_EMIT arrived(signal);
}

void endPanelBySignal(int signal)
{
    endBySignal(signal);
}

} // namespace zephra
