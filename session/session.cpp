/*
 * Turns what a person does with the panel into jobs for the line thread and applies the results
 * that come back. A key call changes the panel state at once and queues any send with the port and
 * device of that moment. The outcome waits in the line thread until deliver() takes it and updates
 * the state and the view. State, hold and counters are used only on the front end's thread, so
 * they have no lock. A held arrow runs in a loop: holdDue() gives the time, tick() queues
 * repetitions, and their delivered results make room for more.
 */
#include "session/session.h"

#include "panel/key_rules.h"
#include "session/line_thread.h"
#include "session/serial_line.h"
#include "settings/config_paths.h"

#include <algorithm>

namespace zephra {

struct Session::Impl
{
    struct Hold
    {
        // Not owned: the key passed to press() must outlive the hold.
        const ArrowKey *key;
        HoldInput input;
        uint8_t code;
        HoldSchedule schedule;
        uint64_t id;
        int inFlight = 0; // repetitions queued and not yet delivered
        bool pressQueued = false; // the first repetition, the press's own
    };

    Impl(SessionView &view, SessionConfig config);

    std::optional<std::string> device(int16_t port) const;
    void queue(uint8_t code, uint64_t holdId = 0, bool beepAfter = false, bool pressOfHold = false);
    void queueFinish();
    void claim(bool more);
    void endHold();
    void apply(LineResult &result);
    void failed(const LineResult &result);
    void tell(const std::optional<Notice> &notice);
    void SAVE_SETTINGS();

    SessionView &view;
    SessionConfig config;
    // Declared before line and so destroyed after it, since the line thread keeps using this
    // object until it ends.
    std::unique_ptr<Line> ownLine;
    PanelState state;
    OptionMarks marks;
    PortMap portMap;
    SendFailure lastFailure;
    std::optional<Hold> hold;
    uint64_t holds = 0;
    uint64_t generation = 0; // of the sends queued from now on
    int inFlight = 0; // sends queued and not yet delivered
    int claims = 0;
    int failures = 0;
    bool closed = false;
    LineThread line; // last: its thread may wake the view at once
};

Session::Impl::Impl(SessionView &view_, SessionConfig config_)
    : view(view_)
    , config(std::move(config_))
    , ownLine(config.line ? std::move(config.line)
                          : std::make_unique<SerialLine>(config.commOptions))
    , line(*ownLine, [this] { view.wake(); })
{ }

// Throws CommError when the port map has no device for the port; a resolver may also return
// nullopt. queue() turns both into the job's noDevice.
std::optional<std::string> Session::Impl::device(int16_t port) const
{
    if (config.resolver)
        return config.resolver(port);
    auto found = portMap.device(port);
    if (!found)
        throw CommError(whyPortHasNoDevice(portMap, port));
    return found;
}

// Port and device are settled here, so a port chosen later does not redirect what is already
// queued. A port without a device is queued all the same: its failure then comes back through
// deliver() like any other.
void Session::Impl::queue(uint8_t code, uint64_t holdId, bool beepAfter, bool pressOfHold)
{
    LineJob job;
    job.pressOfHold = pressOfHold;
    job.port = state.PORT_NUMBER;
    job.code = code;
    job.generation = generation;
    job.hold = holdId;
    job.beepAfter = beepAfter;
    try {
        if (const auto found = device(job.port))
            job.device = *found;
        else
            job.noDevice = CommError("port " + std::to_string(job.port) + " has no device");
    } catch (const CommError &error) {
        job.noDevice = error;
    }
    // Paired with the decrement in apply(); waitForLine() and the snapshot's busy flag rely on the
    // two matching.
    ++inFlight;
    line.push(std::move(job));
}

void Session::Impl::queueFinish()
{
    LineJob job;
    job.kind = LineJob::Kind::Finish;
    job.port = state.PORT_NUMBER;
    job.generation = generation;
    ++inFlight;
    line.push(std::move(job));
}

// Claims nest, and only the outermost pair reaches the line. With claimLine(true) and then a hold,
// claims goes 1, 2 and only the first queues a Claim; ending both goes 1, 0 and only the last
// queues an Unclaim. A surplus release does nothing. These jobs are not counted in inFlight.
void Session::Impl::claim(bool more)
{
    LineJob job;
    if (more && claims++ == 0)
        job.kind = LineJob::Kind::Claim;
    else if (!more && claims > 0 && --claims == 0)
        job.kind = LineJob::Kind::Unclaim;
    else
        return;
    line.push(std::move(job));
}

void Session::Impl::endHold()
{
    if (!hold)
        return;
    state.KEY_HELD = FALSE_VALUE;
    // Needs the key, so it comes before the hold is reset.
    endArrowPress(state, *hold->key);
    line.endHold(hold->id);
    hold.reset();
    claim(false);
}

void Session::Impl::apply(LineResult &result)
{
    --inFlight;
    // Hold ids start at 1 and sends outside a hold carry 0, so neither those nor late results of
    // an ended hold lower the count of the present one.
    if (hold && result.job.hold == hold->id)
        --hold->inFlight;
    switch (result.outcome) {
    case LineResult::Outcome::Dropped:
        break;
    case LineResult::Outcome::Sent:
        if (result.job.kind == LineJob::Kind::Finish)
            break;
        if (lastFailure.port == result.job.port)
            lastFailure = {}; // the port works again
        if (marks.beep != FALSE_VALUE)
            view.beep();
        view.sent(result.job.code);
        break;
    case LineResult::Outcome::Failed:
        failed(result);
        break;
    }
    // Reached for every outcome, so a double-click beeps even when its send failed or was dropped.
    if (result.job.beepAfter)
        view.beep();
    view.changed();
}

void Session::Impl::failed(const LineResult &result)
{
    ++failures;
    view.report(result.details);
    const int16_t port = result.job.port;
    // Only COM1: to COM4: are remembered; a failure on port 0, a device given by path, is reported
    // but leaves lastFailure alone. The reason kept is the first line of the details, or all of
    // them when there is no line break.
    if (port >= 1 && port <= 4)
        lastFailure = {port, result.device, result.details.substr(0, result.details.find('\n'))};
    state.PORT_NUMBER = FAILED_PORT;
    // Sends queued from now on must not be dropped with the failed one. A failure in generation 3
    // moves the session to 4; another late failure of generation 3 leaves it at 4.
    generation = std::max(generation, result.job.generation + 1);
    endHold();
    view.changed();
    // Comes last because a modal box may run a nested loop that calls into the session, which must
    // find the state settled and the hold gone.
    view.box(SERIAL_ERROR_MESSAGE, SERIAL_ERROR_TITLE, result.details);
}

void Session::Impl::tell(const std::optional<Notice> &notice)
{
    if (!notice)
        return;
    endHold(); // the release would go to the box
    view.changed();
    view.box(notice->message, notice->title, notice->details);
}

void Session::Impl::SAVE_SETTINGS()
{
    tell(zephra::SAVE_SETTINGS(state, config.configDir + "/" + SETTINGS_FILE_NAME));
}

Session::Session(SessionView &view, SessionConfig config)
    : impl_(std::make_unique<Impl>(view, std::move(config)))
{ }

Session::~Session() = default;

void Session::load()
{
    if (impl_->closed)
        return;
    const std::optional<Notice> prompt = loadSettings(impl_->state, impl_->marks, settingsPath());
    // Shows the loaded settings before a box can cover the panel.
    impl_->view.changed();
    if (prompt) {
        impl_->tell(prompt);
        impl_->view.beep();
    }
    impl_->tell(loadPortMap(impl_->portMap, portMapPath()));
    impl_->view.changed();
}

void Session::usePort(int16_t port)
{
    impl_->state.PORT_NUMBER = port;
    impl_->view.changed();
}

void Session::click(const PushKey &key)
{
    if (impl_->closed)
        return;
    // Without a code there is nothing to send, but the key may still have changed the state, so
    // the view is told either way.
    if (const auto code = clickPushKey(impl_->state, key))
        impl_->queue(*code);
    impl_->view.changed();
}

void Session::press(const ArrowKey &key, HoldInput input)
{
    if (impl_->closed)
        return;
    // Ending the old hold changes the panel state, so it is done before arrowPress() reads that
    // state for the new key.
    impl_->endHold();
    const ArrowPress pressed = arrowPress(impl_->state, key);
    if (!pressed.repeats) {
        impl_->queue(pressed.code);
        endArrowPress(impl_->state, key);
        impl_->view.changed();
        return;
    }
    impl_->state.KEY_HELD = TRUE_VALUE;
    // Queued ahead of the first repetition, which tick() adds below, so the claim is in force when
    // that byte goes out.
    impl_->claim(true); // no other program's byte between the repetitions
    impl_->hold.emplace(Impl::Hold {
        &key, input, pressed.code, HoldSchedule(impl_->config.clock(), impl_->config.characterTime),
        ++impl_->holds});
    tick();
    impl_->view.changed();
}

void Session::release(HoldInput input)
{
    if (!impl_->hold || impl_->hold->input != input)
        return;
    impl_->endHold();
    impl_->view.changed();
}

void Session::pressOnce(const ArrowKey &key)
{
    if (impl_->closed)
        return;
    impl_->queue(arrowOnceCode(impl_->state, key));
    impl_->view.changed();
}

void Session::doubleClick(const ArrowKey &key)
{
    if (impl_->closed)
        return;
    impl_->queue(key.doubleClickCode, 0, true);
    impl_->view.changed();
}

void Session::SEND_COMMAND(uint8_t code)
{
    if (impl_->closed)
        return;
    impl_->queue(code);
    impl_->view.changed();
}

std::optional<Session::Clock::time_point> Session::holdDue() const
{
    // With the line full there is no due time to wait for; apply() lowers the count and calls
    // changed(), upon which the front end asks again.
    if (!impl_->hold || impl_->hold->inFlight >= HoldSchedule::MOST_PER_WAKE)
        return std::nullopt;
    return impl_->hold->schedule.nextDue();
}

int Session::tick(int most)
{
    auto &hold = impl_->hold;
    if (!hold || hold->inFlight >= HoldSchedule::MOST_PER_WAKE)
        return 0;
    // The line holds at most a wake's worth of the hold's repetitions: a
    // line that lags drops the backlog as a late wake does.
    const int room = HoldSchedule::MOST_PER_WAKE - hold->inFlight;
    // The smallest of the three counts wins: with 3 due, most at 2 and room for 1, one is queued.
    // A negative most counts as 0. takeDue() runs whatever the limits are, so repetitions cut off
    // here are not made up for later.
    const int due
        = std::min({hold->schedule.takeDue(impl_->config.clock()), std::max(most, 0), room});
    for (int n = 0; n < due; ++n) {
        // Only the first repetition of a hold is marked as the press's own code. The flag lives in
        // the hold, so the mark is kept for a later tick if this one queues nothing.
        impl_->queue(hold->code, hold->id, false, !hold->pressQueued);
        hold->pressQueued = true;
    }
    // Raising the count after the loop is enough, since results are applied on this same thread
    // and cannot come in between.
    hold->inFlight += due;
    return due;
}

void Session::chooseBeep(bool on)
{
    if (impl_->closed)
        return;
    impl_->marks.beep = on ? TRUE_VALUE : FALSE_VALUE;
    zephra::chooseBeep(impl_->state, impl_->marks);
    // The view is updated before saving, because a failed save opens a box.
    impl_->view.changed();
    impl_->SAVE_SETTINGS();
}

void Session::choosePort(int port)
{
    if (impl_->closed || port < 1 || port > 4)
        return;
    const bool confirm = zephra::choosePort(impl_->state, impl_->marks, port);
    impl_->view.changed();
    impl_->SAVE_SETTINGS();
    if (confirm)
        impl_->view.beep();
}

void Session::reloadPortMap()
{
    loadPortMap(impl_->portMap, portMapPath()); // what it says was told at start-up
    impl_->view.changed();
}

void Session::finishLine()
{
    if (!impl_->closed)
        impl_->queueFinish();
}

void Session::claimLine(bool claimed)
{
    impl_->claim(claimed);
}

void Session::close()
{
    if (impl_->closed)
        return;
    impl_->endHold(); // a held arrow stops with the window
    impl_->queue(CLOSE_CODE);
    impl_->queueFinish(); // the closing code reaches the instrument before the end
    // Releases claims the front end still has open; with two open the loop runs twice and queues
    // one Unclaim, behind the closing code and the finish.
    while (impl_->claims > 0)
        impl_->claim(false);
    waitForLine();
    // Set only after the wait, so the session still counts as open while the last results are
    // delivered.
    impl_->closed = true;
    impl_->view.changed();
}

int Session::deliver()
{
    int applied = 0;
    // Each result is off the queue before it is applied, so a deliver() called from inside a box
    // goes on with the next one and applies none twice.
    for (; auto result = impl_->line.take(); ++applied)
        impl_->apply(*result);
    return applied;
}

bool Session::waitForLine()
{
    // Comparing counts leaves out failures delivered before this call.
    const int failuresBefore = impl_->failures;
    while (impl_->inFlight > 0) {
        if (!impl_->line.waitForResult())
            break; // nothing more will come
        deliver();
    }
    return impl_->failures == failuresBefore;
}

PanelSnapshot Session::snapshot() const
{
    const Impl &impl = *impl_;
    PanelSnapshot shot;
    shot.port = impl.state.PORT_NUMBER;
    try {
        // A missing device is no error here: the exception's text becomes the reason shown.
        shot.device = impl.device(shot.port).value_or("");
    } catch (const CommError &error) {
        shot.whyNoDevice = error.what();
    }
    shot.marks = impl.marks;
    shot.beep = impl.marks.beep != FALSE_VALUE;
    shot.storeArmed = impl.state.STORE_ARMED != FALSE_VALUE;
    shot.recallArmed = impl.state.RECALL_ARMED != FALSE_VALUE;
    shot.extRefState = impl.state.EXT_REF_STATE;
    shot.held = impl.hold ? impl.hold->key : nullptr;
    shot.lastFailure = impl.lastFailure;
    shot.busy = impl.inFlight > 0;
    shot.closed = impl.closed;
    return shot;
}

const PanelState &Session::state() const
{
    return impl_->state;
}

const PortMap &Session::portMap() const
{
    return impl_->portMap;
}

std::string Session::settingsPath() const
{
    return impl_->config.configDir + "/" + SETTINGS_FILE_NAME;
}

std::string Session::portMapPath() const
{
    return impl_->config.configDir + "/" + PORT_MAP_FILE_NAME;
}

const PushKey *findPushKey(std::string_view name)
{
    const auto keys = pushKeys();
    const auto found = std::find_if(keys.begin(), keys.end(), [name](const PushKey &key) {
        return key.control == name || key.accessibleName == name;
    });
    // Points into the table behind keys, which must outlive the caller's use of it. The match is
    // exact, including case.
    return found == keys.end() ? nullptr : &*found;
}

const ArrowKey *findArrowKey(std::string_view name)
{
    const auto keys = arrowKeys();
    const auto found = std::find_if(keys.begin(), keys.end(), [name](const ArrowKey &key) {
        return key.control == name || key.accessibleName == name;
    });
    return found == keys.end() ? nullptr : &*found;
}

} // namespace zephra
