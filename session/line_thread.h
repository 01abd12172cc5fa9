#pragma once

#include "link/mscomm.h"
#include "session/line.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zephra {

// One thing for the line to do, in the order given.
struct LineJob
{
    enum class Kind { Send, Finish, Claim, Unclaim };
    Kind kind = Kind::Send;
    int16_t port = 0;
    std::string device; // the port's device, when it has one
    std::optional<CommError> noDevice; // why the port has none
    uint8_t code = 0;
    uint64_t generation = 0; // a failure drops the sends of its generation and before
    uint64_t hold = 0; // the hold it repeats for; 0 for none
    bool pressOfHold = false; // the press's own code: it goes out however soon the release
    bool beepAfter = false; // a beep of its own once done (a double-click's)
};

// What became of a send (or of the line's finish).
struct LineResult
{
    enum class Outcome { Sent, Failed, Dropped };
    Outcome outcome = Outcome::Sent;
    LineJob job;
    std::string device; // the device it went to or failed on; empty when none
    std::string details; // why it failed, in the panel's wording
};

// The thread a session's line runs on: takes jobs in order, and hands each
// send's result back. `wake` is called on this thread whenever results are
// waiting. A failed send drops every send of its generation or older still
// queued, or queued later, so only one failure is shown for them.
class LineThread
{
public:
    LineThread(Line &line, std::function<void()> wake);
    // Drops what is queued; waits for the job on the line.
    ~LineThread();
    LineThread(const LineThread &) = delete;
    LineThread &operator=(const LineThread &) = delete;

    void push(LineJob job);
    // A hold ended: its repetitions still queued are dropped (the one on the
    // line goes out), so nothing of it follows the release.
    void endHold(uint64_t hold);
    // The oldest result not yet taken.
    std::optional<LineResult> take();
    // Blocks until a result waits (true) or the line has nothing left to
    // do (false).
    bool waitForResult();

private:
    void run();
    void runJob(LineJob &job);
    void dropSendsUpTo(uint64_t generation);
    bool dropped(const LineJob &job) const;
    void dropQueued();
    void finish(LineResult result);

    Line &line_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable work_; // jobs came, or the end
    std::condition_variable done_; // a result came, or the line is idle
    std::deque<LineJob> jobs_;
    std::deque<LineResult> results_;
    uint64_t dropBelow_ = 0; // sends of older generations are dropped
    uint64_t endedHolds_ = 0; // repetitions of holds up to this one are dropped
    bool working_ = false;
    bool stopping_ = false;
    std::thread thread_; // from the first job on
};

} // namespace zephra
