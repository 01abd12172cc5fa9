/*
 * Lets many browser pages work one panel session. A text frame enters through receive and is
 * parsed; the apply for its type checks role and lease, mostly through mayPress, and calls the
 * session. The session answers through View, whose changed leads to a posted task that ends a hold
 * the session dropped, sets the timers and tells the pages. The lease in lease_ and the key held
 * in the session must start and end together, so endHold clears both. leaseTimer_ ends a hold
 * whose renewals stop, and dueTimer_ drives the repetitions.
 */
#include "web/hub.h"

#include "session/delivery_gate.h"
#include "session/session.h"
#include "web/protocol.h"

#include <boost/asio/post.hpp>

#include <iostream>
#include <variant>

namespace zephra::web {

namespace asio = boost::asio;

// The session's front end: the line thread's wake goes to the I/O thread;
// everything else arrives there already.
class Hub::View : public SessionView
{
public:
    explicit View(Hub &hub)
        : hub_(hub)
    { }
    void changed() override { hub_.changed(); }
    void box(const std::string &message, const std::string &title,
             const std::string &details) override
    {
        auto text = std::make_shared<const std::string>(boxMessage(message, title, details));
        for (auto &[id, member] : hub_.clients_)
            member.client->send(text);
    }
    // The session's call names no client, so a beep goes to the one whose request came last;
    // sendTo drops it if that page has left.
    void beep() override { hub_.sendTo(hub_.actor_, beepMessage()); }
    void report(const std::string &lines) override
    {
        std::string text;
        // Each line gets the prefix. With the lines a and bc, 4 characters counting the newline,
        // the first ends at 1 and the second, where find returns npos, at 4; a final newline adds
        // no empty line.
        for (size_t start = 0; start < lines.size();) {
            const size_t end = std::min(lines.find('\n', start), lines.size());
            text += "zephra-web: " + lines.substr(start, end - start) + "\n";
            start = end + 1;
        }
        std::cerr << text << std::flush;
    }
    void wake() override
    {
        if (gate_.post())
            postDelivery();
    }
    void holdTicking(bool ticking)
    {
        if (gate_.holdTicking(ticking))
            postDelivery();
    }

private:
    void postDelivery()
    {
        asio::post(hub_.io_, [this] {
            gate_.delivering();
            if (hub_.session_)
                hub_.session_->deliver();
        });
    }

    Hub &hub_;
    DeliveryGate gate_;
};

namespace {

std::string failureWords(const SendFailure &failure)
{
    return failure.port == 0 ? std::string() : SERIAL_ERROR_MESSAGE;
}

} // namespace

Hub::Hub(asio::io_context &io, const std::string &configDir)
    : io_(io)
    , view_(std::make_unique<View>(*this))
    , leaseTimer_(io)
    , dueTimer_(io)
{
    SessionConfig config;
    config.configDir = configDir;
    session_ = std::make_unique<Session>(*view_, std::move(config));
    session_->load();
}

Hub::~Hub()
{
    // Members die in reverse order, which would take the timers, the lease and the clients before
    // the session. Resetting it here means anything it reports while ending still finds them.
    session_.reset();
}

// Ids count up from 1 and are not used again, so 0 can stand for nobody. The hub keeps a bare
// pointer: the client must live until leave.
uint64_t Hub::join(Client &client, Login login)
{
    const uint64_t id = nextClient_++;
    clients_.emplace(id, Member {&client, std::move(login)});
    client.send(std::make_shared<const std::string>(layoutMessage()));
    lastStatus_.reset(); // the newcomer has been told nothing yet
    broadcastStatus();
    return id;
}

void Hub::leave(uint64_t client)
{
    clients_.erase(client);
    // The hold ends before the lease forgets the client: forget alone would empty the lease,
    // endHold would then return early, and the session would keep the key pressed.
    if (lease_.current() && lease_.current()->client == client)
        endHold("the page went away");
    lease_.forget(client);
    broadcastStatus();
}

void Hub::close()
{
    if (closed_)
        return;
    // Set first, so that status tasks already posted, and frames still to come, find the hub
    // closed and do nothing.
    closed_ = true;
    lease_.endAny();
    leaseTimer_.cancel();
    dueTimer_.cancel();
    view_->holdTicking(false);
    session_->close();
}

void Hub::refuse(uint64_t client, std::string_view reason)
{
    sendTo(client, refusalMessage(reason));
}

// Whether the client may put something on the line now; refuses it when not.
bool Hub::mayPress(uint64_t client)
{
    const Member &member = clients_.at(client);
    if (!mayControl(member.login.role)) {
        refuse(client, "a viewer may not press keys or change OPTIONS");
        return false;
    }
    if (lease_.heldByOther(client)) {
        const auto &hold = *lease_.current();
        refuse(client, hold.holder + " holds " + hold.key + ": wait for the release");
        return false;
    }
    return true;
}

template<> void Hub::apply(uint64_t client, const Click &click)
{
    if (!mayPress(client))
        return;
    if (const PushKey *key = findPushKey(click.key))
        session_->click(*key);
    else if (const ArrowKey *arrow = findArrowKey(click.key))
        session_->pressOnce(*arrow);
}

template<> void Hub::apply(uint64_t client, const Press &press)
{
    if (!mayPress(client))
        return;
    const Member &member = clients_.at(client);
    switch (
        lease_.begin(client, press.hold, press.key, member.login.user, HoldLease::Clock::now())) {
    case HoldLease::Begin::Busy: // mayPress has said why
        return;
    case HoldLease::Begin::StaleId:
        refuse(client, "hold " + std::to_string(press.hold) + " is not a new hold");
        return;
    case HoldLease::Begin::Started:
        break;
    }
    session_->press(*findArrowKey(press.key), HoldInput::Mouse);
    if (!session_->snapshot().held) { // a press that sent its code once
        lease_.endAny();
        sendTo(client, holdEndedMessage(press.hold, "the press sent its code once"));
    }
    broadcastStatus();
}

template<> void Hub::apply(uint64_t client, const Renew &renew)
{
    // No role check is needed: the lease matches only the client that began the hold, and
    // beginning went through mayPress.
    if (!lease_.renew(client, renew.hold, HoldLease::Clock::now()))
        refuse(client, "hold " + std::to_string(renew.hold) + " has ended");
}

template<> void Hub::apply(uint64_t client, const Release &release)
{
    // A release that comes after its hold has ended is ignored, so it can't release a key pressed
    // since.
    if (lease_.release(client, release.hold)) {
        session_->release(HoldInput::Mouse);
        broadcastStatus();
    }
}

template<> void Hub::apply(uint64_t client, const DoubleClick &twice)
{
    if (mayPress(client))
        session_->doubleClick(*findArrowKey(twice.key));
}

template<> void Hub::apply(uint64_t client, const ChoosePort &choice)
{
    if (mayPress(client))
        session_->choosePort(choice.port);
}

template<> void Hub::apply(uint64_t client, const SwitchBeep &)
{
    if (mayPress(client))
        session_->chooseBeep(!session_->snapshot().beep);
}

template<> void Hub::apply(uint64_t client, const EndHold &)
{
    // mayPress would refuse here while another client holds the line, so the role is tested
    // directly.
    if (clients_.at(client).login.role != Role::Admin) {
        refuse(client, "only an admin may end another client's hold");
        return;
    }
    if (!lease_.current()) {
        refuse(client, "nobody holds the line");
        return;
    }
    endHold("an admin (" + clients_.at(client).login.user + ") ended the hold");
}

// Ends the running hold and tells its page why.
void Hub::endHold(std::string_view why)
{
    const auto ended = lease_.endAny();
    leaseTimer_.cancel();
    if (!ended)
        return;
    session_->release(HoldInput::Mouse);
    sendTo(ended->client, holdEndedMessage(ended->id, why));
    broadcastStatus();
}

void Hub::armHoldTimers()
{
    if (closed_)
        return;
    const auto &hold = lease_.current();
    // expires_at cancels the wait running, whose handler then gets an error and does nothing. A
    // hold begun at 0 ms ends at 400; renewed at 100, it ends at 500 and the timer is set again
    // for that.
    if (hold && leaseTimer_.expiry() != hold->expires) { // else it waits for that moment already
        leaseTimer_.expires_at(hold->expires);
        leaseTimer_.async_wait([this](const boost::system::error_code &error) {
            if (!error)
                onLeaseTimer();
        });
    } else if (!hold) {
        leaseTimer_.cancel();
    }
    if (const auto due = session_->holdDue()) {
        if (dueArmed_ != due) { // else it waits for that moment already
            // Kept apart from the timer, whose expiry stays readable after the wait is over and so
            // can't tell whether one is running.
            dueArmed_ = due;
            dueTimer_.expires_at(*due);
            dueTimer_.async_wait([this](const boost::system::error_code &error) {
                if (!error)
                    onDueTimer();
            });
        }
        view_->holdTicking(true);
    } else {
        dueArmed_.reset();
        dueTimer_.cancel();
        view_->holdTicking(false);
    }
}

void Hub::onLeaseTimer()
{
    // The ring may be queued already when a renewal is handled, so the time is checked again: at
    // 400 ms with the lease moved to 500, the hold goes on.
    if (lease_.current() && HoldLease::Clock::now() >= lease_.current()->expires)
        endHold("no renewal came for 400 ms");
    else
        armHoldTimers(); // renewed meanwhile
}

void Hub::onDueTimer()
{
    dueArmed_.reset();
    // What came since the last ring, without a wake, first: the line has
    // room for as many repetitions as it has sent back.
    session_->deliver();
    // A ring queued before the hold ended still arrives; without a lease it must not repeat the
    // key.
    if (lease_.current())
        session_->tick();
    armHoldTimers();
}

// The session's state changed: the pages learn it, and a hold the session
// ended (a failed command) ends its lease too. Looked at once the session's
// call has returned.
void Hub::changed()
{
    if (statusPending_)
        return;
    statusPending_ = true;
    asio::post(io_, [this] {
        statusPending_ = false;
        if (closed_)
            return;
        if (lease_.current() && !session_->snapshot().held)
            endHold("the command failed");
        armHoldTimers();
        broadcastStatus();
    });
}

void Hub::broadcastStatus()
{
    const PanelSnapshot snapshot = session_->snapshot();
    const auto &hold = lease_.current();
    Status shown;
    shown.port = snapshot.port;
    shown.device = snapshot.device.empty() ? snapshot.whyNoDevice : snapshot.device;
    shown.beep = snapshot.beep;
    shown.storeArmed = snapshot.storeArmed;
    shown.recallArmed = snapshot.recallArmed;
    shown.heldKey = snapshot.held ? std::string(snapshot.held->accessibleName) : "";
    shown.holder = hold ? hold->holder : "";
    shown.busy = snapshot.busy;
    shown.failure = failureWords(snapshot.lastFailure);
    shown.failureReason = snapshot.lastFailure.reason;
    const uint64_t holder = hold ? hold->client : 0;
    // The holder's id is compared as well as the status: two pages of the same user show the same
    // holder name, yet holdIsYours must move from one to the other.
    if (lastStatus_ == shown && lastHolder_ == holder)
        return;
    lastStatus_ = shown;
    lastHolder_ = holder;
    for (auto &[id, member] : clients_) {
        Status status = shown;
        status.user = member.login.user;
        status.role = roleName(member.login.role);
        status.holdIsYours = holder == id;
        member.client->send(std::make_shared<const std::string>(statusMessage(status)));
    }
}

void Hub::sendTo(uint64_t client, std::string text)
{
    const auto found = clients_.find(client);
    if (found != clients_.end())
        found->second.client->send(std::make_shared<const std::string>(std::move(text)));
}

void Hub::receive(uint64_t client, std::string_view text)
{
    if (closed_ || !clients_.contains(client))
        return;
    const auto parsed = parseRequest(text);
    if (const auto *bad = std::get_if<BadRequest>(&parsed)) {
        refuse(client, bad->reason);
        return;
    }
    actor_ = client;
    std::visit([&](const auto &request) { apply(client, request); }, std::get<Request>(parsed));
    // A request may have begun, renewed or ended a hold, so the timers are matched to the lease
    // afterwards.
    armHoldTimers();
}

} // namespace zephra::web
