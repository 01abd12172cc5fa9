#pragma once

#include <atomic>

namespace zephra {

// When a front end posts Session::deliver() to its own thread after a
// wake(): one posted delivery at a time (it takes all that has come), and
// none while a hold's timer runs, since each of its rings delivers anyway:
// no posted delivery per repetition. Thread-safe: wake() may come on the
// line's thread.
class DeliveryGate
{
public:
    // On wake(): whether to post a delivery now.
    bool post() { return !holdTicking_ && !posted_.exchange(true); }
    // First thing in the posted delivery: a wake from now on posts again.
    void delivering() { posted_ = false; }
    // The hold's timer runs (true) or has stopped. Whether to post a
    // delivery now, for what came meanwhile without one.
    bool holdTicking(bool ticking) { return holdTicking_.exchange(ticking) && !ticking && post(); }

private:
    std::atomic<bool> posted_ {false};
    std::atomic<bool> holdTicking_ {false};
};

} // namespace zephra
