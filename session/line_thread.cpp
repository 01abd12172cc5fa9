/*
 * Runs line jobs one at a time on a thread of its own and queues their results for take(). One
 * mutex guards both queues and the drop marks, and is released while the line works. A Send or
 * Finish job that is run or dropped leaves one result; Claim and Unclaim leave none. The wake
 * callback is called without the mutex, so it may call take().
 */
#include "session/line_thread.h"

#include "panel/send_command.h"

#include <algorithm>
#include <utility>

namespace zephra {
namespace {

// Puts a send's byte on the line: the command, as the panel has always sent
// it, and why it failed in the panel's wording.
LineResult sendOn(Line &line, const LineJob &job)
{
    LineResult result {LineResult::Outcome::Sent, job, job.device, {}};
    try {
        if (job.kind == LineJob::Kind::Finish) {
            line.finish();
            return result;
        }
        // Thrown here to take the same path as a failure of the line, which is not touched.
        if (job.noDevice)
            throw *job.noDevice;
        line.send(job.port, job.device, job.code);
    } catch (const CommError &error) {
        result.outcome = LineResult::Outcome::Failed;
        result.details = failureDetails(job.port, error);
    }
    return result;
}

} // namespace

LineThread::LineThread(Line &line, std::function<void()> wake)
    : line_(line)
    , wake_(std::move(wake))
{ }

// Queued jobs vanish without results, but a running one is waited for and may still call wake_, so
// the line and whatever the callback uses must outlive this.
LineThread::~LineThread()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    work_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

// thread_ is read outside the mutex, so pushes must not come from two threads at once.
void LineThread::push(LineJob job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // Started with the first job: the thread takes the rights its starter
    // has then.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    work_.notify_one();
}

std::optional<LineResult> LineThread::take()
{
    std::lock_guard lock(mutex_);
    if (results_.empty())
        return std::nullopt;
    LineResult result = std::move(results_.front());
    results_.pop_front();
    return result;
}

// False means that nothing is queued or running, so no result is to come.
bool LineThread::waitForResult()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !results_.empty() || (jobs_.empty() && !working_); });
    return !results_.empty();
}

void LineThread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        LineJob job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the lock that took the job out; otherwise waitForResult could find no job and
        // give up too early.
        working_ = true;
        lock.unlock();
        runJob(job);
        lock.lock();
        working_ = false;
        // Claim and Unclaim add no result, so a waiter must look again here.
        done_.notify_all();
    }
}

void LineThread::runJob(LineJob &job)
{
    switch (job.kind) {
    case LineJob::Kind::Claim:
        line_.claim();
        return;
    case LineJob::Kind::Unclaim:
        line_.unclaim();
        return;
    case LineJob::Kind::Send:
    case LineJob::Kind::Finish:
        break;
    }
    bool gone = false;
    {
        std::lock_guard lock(mutex_);
        // Asked again because endHold() may have come after run() took the job, when dropQueued()
        // no longer finds it.
        gone = dropped(job);
        if (gone)
            results_.push_back({LineResult::Outcome::Dropped, job, {}, {}});
    }
    if (gone) {
        wake_();
        return;
    }
    finish(sendOn(line_, job));
}

void LineThread::finish(LineResult result)
{
    {
        std::lock_guard lock(mutex_);
        const bool failed = result.outcome == LineResult::Outcome::Failed;
        const uint64_t generation = result.job.generation;
        results_.push_back(std::move(result));
        if (failed)
            dropSendsUpTo(generation); // their results come behind the failure's
        done_.notify_all();
    }
    wake_();
}

void LineThread::endHold(uint64_t hold)
{
    {
        std::lock_guard lock(mutex_);
        endedHolds_ = std::max(endedHolds_, hold);
        dropQueued();
    }
    wake_();
}

void LineThread::dropSendsUpTo(uint64_t generation)
{
    // A failure in generation 5 makes this 6: sends of 5 and older go, those of 6 stay. The caller
    // holds the mutex.
    dropBelow_ = std::max(dropBelow_, generation + 1);
    dropQueued();
}

// With endedHolds_ at 3, repeats of holds 1 to 3 are dropped, but the press that began hold 3
// still goes out. Hold 0 is no hold.
bool LineThread::dropped(const LineJob &job) const
{
    return job.kind != LineJob::Kind::Claim && job.kind != LineJob::Kind::Unclaim
        && (job.generation < dropBelow_
            || (job.hold != 0 && !job.pressOfHold && job.hold <= endedHolds_));
}

// Needs the mutex held; kept jobs stay in order.
void LineThread::dropQueued()
{
    std::deque<LineJob> kept;
    for (LineJob &job : jobs_) {
        if (dropped(job))
            results_.push_back({LineResult::Outcome::Dropped, std::move(job), {}, {}});
        else
            kept.push_back(std::move(job));
    }
    jobs_ = std::move(kept);
    done_.notify_all();
}

} // namespace zephra
