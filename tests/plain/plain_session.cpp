// The panel's session on a fake line and a fake clock: a hold driven from
// outside on the schedule the session keeps, and its ends; the line's queue
// and its order; a failure dropping what is behind it; closing during a hold
// and while a connect is pending.
#include "plain_check.h"
#include "session_fakes.h"

#include "panel/key_table.h"
#include "session/delivery_gate.h"
#include "session/session.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zephra;
using namespace zephra::plain;

namespace {

const ArrowKey &arrow(std::string_view name)
{
    if (const ArrowKey *key = findArrowKey(name))
        return *key;
    throw std::runtime_error("no arrow " + std::string(name));
}

const PushKey &push(std::string_view name)
{
    if (const PushKey *key = findPushKey(name))
        return *key;
    throw std::runtime_error("no key " + std::string(name));
}

std::vector<Clock::time_point> timesOf(const std::vector<FakeLine::Sent> &sent)
{
    std::vector<Clock::time_point> times;
    for (const auto &one : sent)
        times.push_back(one.at);
    return times;
}

} // namespace

// Woken a little late, up to most of a character time, at random: each
// repetition goes out at the press plus n character times, before the next.
PLAIN_TEST(repetitionsFallOnPressPlusCharacterTimes)
{
    FakeSession panel;
    panel.session->press(arrow("SHIFT up"), HoldInput::Mouse);
    for (int wake = 1;; ++wake) {
        panel.session->waitForLine();
        const size_t sent = panel.line->sent().size();
        if (sent >= 500)
            break;
        panel.turn(CHARACTER * ((wake * 37) % 10) / 11, int(500 - sent));
    }
    panel.session->release(HoldInput::Mouse);
    panel.session->waitForLine();

    const auto sentAt = timesOf(panel.line->sent());
    CHECK_EQ(sentAt.size(), size_t(500));
    for (size_t n = 0; n < sentAt.size(); ++n) {
        plain::Row row("repetition " + std::to_string(n));
        const Clock::time_point due = PRESS + CHARACTER * n;
        CHECK(sentAt[n] >= due);
        CHECK(sentAt[n] < due + CHARACTER); // late ones do not delay the rest
    }
    CHECK_EQ(panel.session->state().KEY_HELD, int16_t(0));
    CHECK(panel.line->codes() == std::vector<int>(500, 110));
}

// One wake comes late by `stall`: it sends the repetitions due by then, at
// most four, and the next one is due at the next character time from the
// press, so the rest keep the pace and a long stall's backlog is dropped.
PLAIN_TEST(aLateWakeSendsWhatIsDueButAtMostFour)
{
    const struct
    {
        const char *name;
        double stall; // in character times
        size_t sentAtTheWake;
    } rows[] = {
        {"a quarter", 0.25, 1}, {"one and a half", 1.5, 2}, {"three", 3, 4}, {"four", 4, 4},
        {"ten", 10, 4},         {"a hundred", 100, 4},
    };
    for (const auto &row : rows) {
        plain::Row named(row.name);
        FakeSession panel;
        const auto stall = std::chrono::duration_cast<Clock::duration>(CHARACTER * row.stall);
        panel.session->press(arrow("SHIFT up"), HoldInput::Mouse);
        for (int wake = 1; panel.line->sent().size() < 40; ++wake)
            panel.turn(wake == 10 ? stall : Clock::duration {});
        panel.session->release(HoldInput::Mouse);
        panel.session->waitForLine();

        // Ten repetitions on time, then the late wake.
        const auto sentAt = timesOf(panel.line->sent());
        const Clock::time_point wake = PRESS + CHARACTER * 10 + stall;
        const auto atTheWake = std::count(sentAt.begin(), sentAt.end(), wake);
        CHECK_EQ(size_t(atTheWake), row.sentAtTheWake);
        const size_t next = 10 + row.sentAtTheWake;
        const Clock::time_point nextDue = PRESS + CHARACTER * ((wake - PRESS) / CHARACTER + 1);
        CHECK(sentAt[next] == nextDue);
        CHECK(sentAt[next] - wake <= CHARACTER);
    }
}

// A release, the window's close and a failed repetition each end the hold:
// no repetition is due any more and none goes out, however late the next
// wake. KEY_HELD is 0 afterwards; a close sends its code behind the hold.
PLAIN_TEST(theHoldEndsAtOnce)
{
    const struct
    {
        const char *name;
        std::function<void(FakeSession &)> end;
        std::vector<int> line;
        size_t boxes;
    } rows[] = {
        {"released",
         [](FakeSession &p) { p.session->release(HoldInput::Mouse); },
         {110, 110, 110},
         0},
        {"window closed", [](FakeSession &p) { p.session->close(); }, {110, 110, 110, 70}, 0},
        {"a repetition fails",
         [](FakeSession &p) {
             p.session->waitForLine();
             p.line->fail();
             p.turn();
         },
         {110, 110, 110},
         1},
    };
    for (const auto &row : rows) {
        plain::Row named(row.name);
        FakeSession panel;
        panel.session->press(arrow("SHIFT up"), HoldInput::Mouse);
        panel.turn();
        panel.turn();
        panel.session->waitForLine(); // the repetitions due reached the line
        row.end(panel);
        panel.session->waitForLine();
        CHECK(!panel.session->holdDue());
        panel.clock.set(panel.clock.now() + CHARACTER * 4); // a wake late enough for four
        CHECK_EQ(panel.session->tick(), 0);
        panel.session->waitForLine();
        CHECK(panel.line->codes() == row.line);
        CHECK_EQ(size_t(std::count(panel.view.told.begin(), panel.view.told.end(),
                                   "box:SERIAL PORT ERROR")),
                 row.boxes);
        CHECK_EQ(panel.session->state().KEY_HELD, int16_t(0));
        CHECK(!panel.session->snapshot().held);
    }
}

// Repetitions queued behind a slow line when the arrow comes up never go
// out: the one on the line finishes, and a click after the release follows it.
PLAIN_TEST(aReleaseDropsTheRepetitionsStillQueued)
{
    FakeSession panel;
    panel.line->hold();
    panel.session->press(arrow("SHIFT up"), HoldInput::Mouse);
    panel.line->waitForStarts(1);
    panel.clock.set(PRESS + CHARACTER * 3);
    CHECK_EQ(panel.session->tick(), 3); // queued behind the one on the line
    panel.session->release(HoldInput::Mouse);
    panel.session->click(push("CHOP"));
    panel.line->letGo();
    panel.session->waitForLine();
    CHECK((panel.line->codes() == std::vector<int> {110, 15}));
    CHECK(!panel.session->snapshot().busy);
}

// A quick click on an arrow sends its code even when the line takes its
// time to start: the press's own repetition is never dropped by the release.
PLAIN_TEST(aQuickClickOnAnArrowSendsItsCode)
{
    FakeSession panel;
    panel.line->hold();
    panel.session->click(push("CHOP"));
    panel.line->waitForStarts(1); // on the line; the press queues behind it
    panel.session->press(arrow("SHIFT up"), HoldInput::Mouse);
    panel.session->release(HoldInput::Mouse);
    panel.line->letGo();
    panel.session->waitForLine();
    CHECK((panel.line->codes() == std::vector<int> {15, 110}));
}

// A key clicked during the hold goes out between two repetitions, and the
// schedule stays where it was.
PLAIN_TEST(clicksGoBetweenRepetitions)
{
    FakeSession panel;
    panel.session->press(arrow("SHIFT up"), HoldInput::Mouse);
    panel.turn();
    panel.session->waitForLine();
    panel.clock.set(PRESS + CHARACTER * 3 / 2);
    panel.session->click(push("CHOP"));
    panel.turn();
    panel.turn();
    panel.session->waitForLine();
    panel.session->release(HoldInput::Mouse);
    panel.session->waitForLine();

    CHECK((panel.line->codes() == std::vector<int> {110, 110, 15, 110, 110}));
    CHECK(panel.line->sent()[3].at == PRESS + CHARACTER * 2); // the click did not move it
}

// What a press on each arrow does with STORE and R'CALL: only a GRAT arrow
// stores or recalls, once, and uses the modifier up.
PLAIN_TEST(heldGratArrowsStoreAndRecallOnce)
{
    const struct
    {
        const char *arrow;
        const char *armedBy; // clicked before the press, or nullptr
        int code;
        bool repeats;
        bool armedAfter;
    } rows[] = {
        {"GRAT up", nullptr, 100, true, false},    {"GRAT down", nullptr, 102, true, false},
        {"GRAT up", "STORE", 72, false, false},    {"GRAT down", "STORE", 72, false, false},
        {"GRAT up", "R'CALL", 82, false, false},   {"GRAT down", "R'CALL", 82, false, false},
        {"SHIFT up", "STORE", 110, true, true},    {"CURSOR left", "R'CALL", 132, true, true},
        {"PHASE right", "STORE", 122, true, true},
    };
    for (const auto &row : rows) {
        plain::Row named(std::string(row.arrow) + (row.armedBy ? " after " : "")
                         + (row.armedBy ? row.armedBy : ""));
        FakeSession panel;
        if (row.armedBy)
            panel.session->click(push(row.armedBy));
        // Held: it repeats only where the press repeats.
        panel.session->press(arrow(row.arrow), HoldInput::Mouse);
        panel.turn();
        panel.turn();
        panel.session->waitForLine();
        panel.session->release(HoldInput::Mouse);
        panel.session->waitForLine();
        const std::vector<int> codes = panel.line->codes();
        CHECK_EQ(codes.size(), size_t(row.repeats ? 3 : 1));
        CHECK(std::all_of(codes.begin(), codes.end(), [&](int c) { return c == row.code; }));
        const PanelSnapshot after = panel.session->snapshot();
        CHECK_EQ(after.storeArmed || after.recallArmed, row.armedAfter);
        CHECK_EQ(panel.session->state().KEY_HELD, int16_t(0));
    }
}

// STORE clicked while a GRAT arrow is held is used up by the end of the hold.
PLAIN_TEST(storeClickedDuringAGratHoldIsUsedUp)
{
    FakeSession panel;
    panel.session->press(arrow("GRAT up"), HoldInput::Mouse);
    panel.turn();
    panel.session->click(push("STORE"));
    panel.turn();
    panel.turn();
    panel.session->waitForLine();
    panel.session->release(HoldInput::Mouse);
    panel.session->waitForLine();
    CHECK(panel.line->codes() == std::vector<int>(4, 100));
    CHECK_EQ(panel.session->state().STORE_ARMED, int16_t(0));
}

// A release by an input other than the one holding the arrow does not end
// the hold; a press on another arrow ends it before its own.
PLAIN_TEST(aHoldEndsOnlyByItsOwnInputOrAnotherPress)
{
    FakeSession panel;
    panel.session->press(arrow("SHIFT up"), HoldInput::Key);
    panel.session->release(HoldInput::Mouse);
    CHECK(panel.session->snapshot().held == &arrow("SHIFT up"));
    panel.turn();
    panel.session->waitForLine();
    panel.session->press(arrow("SHIFT down"), HoldInput::Mouse);
    CHECK(panel.session->snapshot().held == &arrow("SHIFT down"));
    panel.turn();
    panel.session->waitForLine();
    panel.session->release(HoldInput::Mouse);
    panel.session->waitForLine();
    CHECK((panel.line->codes() == std::vector<int> {110, 110, 112, 112}));
    CHECK(!panel.session->snapshot().held);
}

// Commands queued while the line is busy go out in the order given, and no
// call waits for the line.
PLAIN_TEST(commandsKeepTheirOrderBehindABusyLine)
{
    FakeSession panel;
    panel.line->hold();
    panel.session->click(push("CHOP"));
    panel.line->waitForStarts(1);
    for (const char *key : {"STORE", "SIZE", "EXT REF", "EXT REF", "INPUT"})
        panel.session->click(push(key));
    panel.session->doubleClick(arrow("PHASE left"));
    panel.session->SEND_COMMAND(134);
    CHECK(panel.session->snapshot().busy);
    CHECK(panel.line->codes().empty()); // all of it waits behind the first
    panel.line->letGo();
    CHECK(panel.session->waitForLine());
    CHECK((panel.line->codes() == std::vector<int> {15, 72, 90, 90, 14, 124, 134}));
    CHECK(!panel.session->snapshot().busy);
    // BEEP is ticked: a beep for each command, and the double-click's own.
    CHECK(panel.view.told == std::vector<std::string>(8, "beep"));
}

// A failure drops what is queued behind it and shows one box; the panel's
// port is then the failure marker, and the next click shows the box again.
PLAIN_TEST(aFailureDropsWhatIsBehindItWithOneBox)
{
    FakeSession panel;
    panel.line->hold();
    panel.line->fail();
    panel.session->click(push("CHOP"));
    panel.line->waitForStarts(1);
    panel.session->click(push("SIZE"));
    panel.session->press(arrow("SHIFT up"), HoldInput::Mouse);
    panel.session->doubleClick(arrow("SHIFT up"));
    panel.line->letGo();
    CHECK(!panel.session->waitForLine());

    CHECK(panel.line->codes().empty());
    CHECK(
        (panel.view.told == std::vector<std::string> {"report", "box:SERIAL PORT ERROR", "beep"}));
    const PanelSnapshot state = panel.session->snapshot();
    CHECK_EQ(state.port, FAILED_PORT);
    CHECK(!state.held);
    CHECK(!state.busy);
    CHECK_EQ(state.lastFailure.port, int16_t(1));
    CHECK_EQ(state.lastFailure.device, std::string("fake"));

    panel.session->click(push("CHOP")); // port 27 names no device
    CHECK(!panel.session->waitForLine());
    CHECK_EQ(std::count(panel.view.told.begin(), panel.view.told.end(), "box:SERIAL PORT ERROR"),
             2L);
}

// Closing while a connect is pending waits for it, then sends the closing
// code behind what was queued; afterwards the session does nothing more.
PLAIN_TEST(closeWaitsForAPendingConnect)
{
    FakeSession panel;
    panel.line->hold();
    panel.session->press(arrow("CURSOR right"), HoldInput::Mouse);
    panel.line->waitForStarts(1);
    std::thread connect([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        panel.line->letGo(); // the server answers at last
    });
    panel.session->close();
    connect.join();
    CHECK((panel.line->codes() == std::vector<int> {130, 70}));
    const PanelSnapshot state = panel.session->snapshot();
    CHECK(state.closed);
    CHECK(!state.held);
    CHECK(!state.busy);

    panel.session->click(push("CHOP"));
    panel.session->press(arrow("CURSOR right"), HoldInput::Mouse);
    CHECK(!panel.session->holdDue());
    panel.session->waitForLine();
    CHECK((panel.line->codes() == std::vector<int> {130, 70}));
}

// A front end posts one delivery at a time, none while a hold's timer
// delivers on its rings, and one when that timer stops, so nothing the line
// sent back meanwhile is left waiting.
PLAIN_TEST(aFrontEndPostsOneDeliveryAtATimeAndNoneWhileAHoldTicks)
{
    DeliveryGate gate;
    CHECK(gate.post());
    CHECK(!gate.post()); // the posted one takes all
    gate.delivering();
    CHECK(gate.post());
    gate.delivering();

    CHECK(!gate.holdTicking(true));
    CHECK(!gate.post());
    CHECK(!gate.holdTicking(true)); // set again for the next repetition
    CHECK(gate.holdTicking(false)); // what came during the hold
    CHECK(!gate.post());
    CHECK(!gate.holdTicking(false)); // stopped already: nothing more
    gate.delivering();
    CHECK(gate.post());
}
