#pragma once

#include "panel/toolkit.h"
#include "panel/wake_alarm.h"

namespace zephra {

// The toolkit services on Qt Widgets.
class QtToolkit : public Toolkit
{
public:
    void messageBox(const std::string &message, const std::string &title) override;
    void beep() override;
    int doEvents() override;
    int waitForEventsUntil(std::chrono::steady_clock::time_point deadline) override;
    bool mouseButtonDown() const override;

    // Number of visible top-level windows.
    static int openWindowCount();

    // From now on no box waits for a user: the program is ending on its own
    // (a signal), and its messages go to standard error instead.
    void stopAsking() { asking_ = false; }

private:
    WakeAlarm alarm_;
    // How long before a deadline the alarm rings: the rest is watched.
    std::chrono::microseconds wakeEarly_ {50};
    bool asking_ = true;
};

} // namespace zephra
