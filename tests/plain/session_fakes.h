#pragma once

// A session on a fake line and a fake clock, driven as a front end drives
// it: the test is the front end's loop.

#include "line/line_settings.h"
#include "link/mscomm.h"
#include "session/session.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zephra::plain {

using Clock = std::chrono::steady_clock;

inline const std::chrono::nanoseconds CHARACTER = characterTime(INSTRUMENT_LINE);
inline const Clock::time_point PRESS = Clock::time_point {} + std::chrono::hours(1);

// The clock, moved by the test only.
struct FakeClock
{
    Clock::time_point now() const
    {
        std::lock_guard lock(mutex);
        return time;
    }
    void set(Clock::time_point to)
    {
        std::lock_guard lock(mutex);
        time = std::max(time, to);
    }

    mutable std::mutex mutex;
    Clock::time_point time = PRESS;
};

// A line that notes each byte with the clock's time; it may fail every
// send from some point on, or hold a send until the test lets it go (a
// connect that takes its time).
class FakeLine : public Line
{
public:
    struct Sent
    {
        uint8_t code;
        Clock::time_point at;
    };

    explicit FakeLine(FakeClock &clock)
        : clock_(clock)
    { }

    void send(int16_t, const std::string &device, uint8_t code) override
    {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        if (failing_)
            throw CommError(device, "write to", "the line is down");
        sent_.push_back({code, clock_.now()});
    }
    void finish() override { }
    void claim() override { }
    void unclaim() override { }

    std::vector<Sent> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<int> codes() const
    {
        std::vector<int> all;
        for (const Sent &one : sent())
            all.push_back(one.code);
        return all;
    }
    void fail()
    {
        std::lock_guard lock(mutex_);
        failing_ = true;
    }
    // Sends wait from now on until let go.
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void letGo()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Waits until `count` sends have begun.
    void waitForStarts(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }

private:
    FakeClock &clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Sent> sent_;
    int started_ = 0;
    bool failing_ = false;
    bool held_ = false;
};

// What the session told, in order: "box:<title>", "beep", "report".
struct NotedView : SessionView
{
    void changed() override { ++changes; }
    void box(const std::string &, const std::string &title, const std::string &) override
    {
        told.push_back("box:" + title);
    }
    void beep() override { told.push_back("beep"); }
    void report(const std::string &) override { told.push_back("report"); }
    void wake() override { }

    std::vector<std::string> told;
    int changes = 0;
};

// A session on COM1:, whose device is the fake line.
struct FakeSession
{
    FakeClock clock;
    FakeLine *line = nullptr; // the session's
    NotedView view;
    std::unique_ptr<Session> session;

    FakeSession()
    {
        SessionConfig config;
        config.resolver = [](int16_t port) -> std::optional<std::string> {
            if (port == 1)
                return "fake";
            return std::nullopt;
        };
        config.clock = [this] { return clock.now(); };
        auto fake = std::make_unique<FakeLine>(clock);
        line = fake.get();
        config.line = std::move(fake);
        session = std::make_unique<Session>(view, std::move(config));
        session->usePort(1);
    }

    // One turn of a front end's loop during a hold: what the line did is
    // delivered, the clock goes to the next repetition's time, `late`
    // after it, and the repetitions due go to the line. False once no hold
    // is left to drive.
    bool turn(Clock::duration late = {}, int most = HoldSchedule::MOST_PER_WAKE)
    {
        session->waitForLine();
        const auto due = session->holdDue();
        if (!due)
            return false;
        clock.set(*due + late);
        session->tick(most);
        return true;
    }
};

} // namespace zephra::plain
