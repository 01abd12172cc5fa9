#include "ui/panel/wake_alarm.h"

#include <algorithm>

#ifdef __linux__
#    include <QSocketNotifier>

#    include <sys/timerfd.h>
#    include <unistd.h>
#else
#    include <QTimer>
#endif

namespace zephra {

#ifdef __linux__

// A timer descriptor on the monotonic clock (the one steady_clock reads),
// watched by the event loop like any other descriptor.
struct WakeAlarm::Clock
{
    Clock()
        : fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
        , notifier(QSocketNotifier::Read)
    {
        if (fd < 0)
            return;
        notifier.setSocket(fd);
        notifier.setEnabled(true);
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] {
            uint64_t expirations = 0;
            (void)!::read(fd, &expirations, sizeof expirations);
        });
    }
    ~Clock()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool ringAt(std::chrono::steady_clock::time_point when)
    {
        if (fd < 0)
            return false;
        const auto since
            = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
        itimerspec alarm {};
        alarm.it_value.tv_sec = static_cast<time_t>(since.count() / 1000000000);
        alarm.it_value.tv_nsec = static_cast<long>(since.count() % 1000000000);
        if (alarm.it_value.tv_sec == 0 && alarm.it_value.tv_nsec == 0)
            alarm.it_value.tv_nsec = 1; // zero would disarm it
        return ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &alarm, nullptr) == 0;
    }

    int fd;
    QSocketNotifier notifier;
};

#else

// Elsewhere a precise Qt timer, to the millisecond: it rings at the whole
// millisecond before the moment, and the caller looks again finely.
struct WakeAlarm::Clock
{
    Clock()
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
    }

    bool ringAt(std::chrono::steady_clock::time_point when)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            when - std::chrono::steady_clock::now());
        timer.start(std::max(left, std::chrono::milliseconds(0)));
        return true;
    }

    QTimer timer;
};

#endif

WakeAlarm::WakeAlarm()
    : clock_(std::make_unique<Clock>())
{ }

WakeAlarm::~WakeAlarm() = default;

bool WakeAlarm::ringAt(std::chrono::steady_clock::time_point when)
{
    return clock_->ringAt(when);
}

} // namespace zephra
