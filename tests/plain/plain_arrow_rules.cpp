// The arrows' rules without a window: what a press does (repeat, or store
// and recall once) and the hold loop's schedule and ends, on a fake clock
// and a fake toolkit; and zephra-send's plan of a hold, by the same rules.
#include "plain_check.h"

#include "link/line_settings.h"
#include "panel/arrow_rules.h"
#include "panel/key_rules.h"
#include "send/key_words.h"
#include "send/send_plan.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zephra;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::chrono::nanoseconds CHARACTER = characterTime(INSTRUMENT_LINE);
const Clock::time_point PRESS = Clock::time_point {} + 1h;

const ArrowKey &arrow(std::string_view control)
{
    for (const ArrowKey &key : arrowKeys()) {
        if (key.control == control)
            return key;
    }
    throw std::runtime_error("no arrow " + std::string(control));
}

// A toolkit whose time passes only while it waits for events: a wait ends
// at its deadline, `lateness` later, or at the moment of the next scripted
// event, which then runs.
struct FakeToolkit : Toolkit
{
    struct Event
    {
        Clock::time_point at;
        std::function<void()> run;
    };

    void messageBox(const std::string &, const std::string &, const std::string &) override { }
    void report(const std::string &) override { }
    void beep() override { }
    int waitForEventsUntil(Clock::time_point deadline) override
    {
        ++waits;
        const Clock::time_point wake = std::max(clock, deadline + lateness(waits));
        if (!events.empty() && events.front().at <= wake) {
            clock = std::max(clock, events.front().at);
            const auto run = events.front().run;
            events.erase(events.begin());
            run();
            return openWindows;
        }
        clock = wake;
        return openWindows;
    }
    Clock::time_point now() const override { return clock; }
    bool inputDown(HoldInput) const override { return down; }

    Clock::time_point clock = PRESS;
    std::function<Clock::duration(int wait)> lateness = [](int) { return Clock::duration {}; };
    std::vector<Event> events; // in order of time
    int openWindows = 1;
    bool down = true;
    int waits = 0;
};

// A hold on the fake toolkit, noting when each repetition went out.
struct Hold
{
    PanelState state;
    FakeToolkit toolkit;
    std::vector<Clock::time_point> sentAt;
    std::function<void()> afterSend = [] {};
    bool failing = false; // from now on every send fails

    void run()
    {
        repeatWhileHeld(state, toolkit, 110, HoldInput::Mouse, CHARACTER, [this] {
            CHECK_EQ(int {state.COMMAND_CHAR}, 110);
            sentAt.push_back(toolkit.now());
            if (failing)
                return false;
            afterSend();
            return true;
        });
    }
    // Lets go once `count` repetitions are out.
    void releaseAfter(size_t count)
    {
        afterSend = [this, count] {
            if (sentAt.size() == count)
                toolkit.events.push_back({toolkit.now(), [this] { state.KEY_HELD = 0; }});
        };
    }
};

} // namespace

PLAIN_TEST(repetitionsFallOnPressPlusCharacterTimes)
{
    Hold hold;
    // Woken a little late, up to most of a character time, at random.
    hold.toolkit.lateness = [](int wait) { return CHARACTER * ((wait * 37) % 10) / 11; };
    hold.releaseAfter(500);
    hold.run();
    CHECK_EQ(hold.sentAt.size(), size_t(500));
    for (size_t n = 0; n < hold.sentAt.size(); ++n) {
        plain::Row row("repetition " + std::to_string(n));
        const Clock::time_point due = PRESS + CHARACTER * n;
        CHECK(hold.sentAt[n] >= due);
        CHECK(hold.sentAt[n] < due + CHARACTER); // late ones do not delay the rest
    }
    CHECK_EQ(hold.state.KEY_HELD, int16_t(0));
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
        Hold hold;
        const auto stall = std::chrono::duration_cast<Clock::duration>(CHARACTER * row.stall);
        hold.toolkit.lateness
            = [stall](int wait) { return wait == 11 ? stall : Clock::duration {}; };
        hold.releaseAfter(40);
        hold.run();
        // Ten repetitions on time, then the late wake.
        const Clock::time_point wake = PRESS + CHARACTER * 10 + stall;
        const auto atTheWake = std::count(hold.sentAt.begin(), hold.sentAt.end(), wake);
        CHECK_EQ(size_t(atTheWake), row.sentAtTheWake);
        const size_t next = 10 + row.sentAtTheWake;
        const Clock::time_point nextDue = PRESS + CHARACTER * ((wake - PRESS) / CHARACTER + 1);
        CHECK(hold.sentAt[next] == nextDue);
        CHECK(hold.sentAt[next] - wake <= CHARACTER);
    }
}

// Release, a closed window and the input no longer being down (a modal box
// took the release) each end the loop before the next byte, even when they
// come with a wake late enough for four repetitions; a failed send ends it
// at once. KEY_HELD is 0 afterwards, but where only the count of open
// windows ended the loop.
PLAIN_TEST(theHoldEndsAtOnce)
{
    const struct
    {
        const char *name;
        std::function<void(Hold &)> end;
        bool inTheSend; // else in the wait after the third repetition
        size_t sent; // sends tried
        int16_t keyHeldAfter;
    } rows[] = {
        {"released", [](Hold &h) { h.state.KEY_HELD = 0; }, false, 3, 0},
        {"window closed",
         [](Hold &h) {
             h.state.KEY_HELD = 0; // the window's unload clears it
             h.toolkit.openWindows = 0;
         },
         false, 3, 0},
        {"no window open any more", [](Hold &h) { h.toolkit.openWindows = 0; }, false, 3, -1},
        {"let go where the arrow did not see it", [](Hold &h) { h.toolkit.down = false; }, false, 3,
         0},
        {"third send fails", [](Hold &h) { h.failing = true; }, true, 3, 0},
    };
    for (const auto &row : rows) {
        plain::Row named(row.name);
        Hold hold;
        if (row.inTheSend) {
            hold.afterSend = [&] {
                if (hold.sentAt.size() == 2)
                    row.end(hold);
            };
        } else {
            // The fourth wait would end three character times late, with
            // four repetitions due; the end comes then.
            hold.toolkit.lateness
                = [](int wait) { return wait == 4 ? CHARACTER * 3 : Clock::duration {}; };
            hold.toolkit.events.push_back({PRESS + CHARACTER * 6, [&] { row.end(hold); }});
        }
        hold.run();
        CHECK_EQ(hold.sentAt.size(), row.sent);
        CHECK_EQ(hold.state.KEY_HELD, row.keyHeldAfter);
    }
}

// A key clicked during the hold runs in the wait, between two repetitions.
PLAIN_TEST(eventsRunBetweenRepetitions)
{
    Hold hold;
    std::vector<std::string> line;
    hold.afterSend = [&] {
        line.push_back("110");
        if (line.size() == 2)
            hold.toolkit.events.push_back(
                {hold.toolkit.now() + CHARACTER / 2, [&] { line.push_back("15"); }});
        if (line.size() == 5)
            hold.state.KEY_HELD = 0;
    };
    hold.run();
    CHECK((line == std::vector<std::string> {"110", "110", "15", "110", "110"}));
    CHECK(hold.sentAt[2] == PRESS + CHARACTER * 2); // the click did not move the schedule
}

// What a press on each arrow does with STORE and R'CALL: only a GRAT arrow
// stores or recalls, once, and uses the modifier up.
PLAIN_TEST(gratArrowsStoreAndRecallOnce)
{
    const struct
    {
        const char *arrow;
        int16_t store, recall; // armed before the press
        int code;
        bool repeats;
        bool armedAfter;
    } rows[] = {
        {"GRAT_UP_COM", 0, 0, 100, true, false},    {"GRAT_DWN_COM", 0, 0, 102, true, false},
        {"GRAT_UP_COM", -1, 0, 72, false, false},   {"GRAT_DWN_COM", -1, 0, 72, false, false},
        {"GRAT_UP_COM", 0, -1, 82, false, false},   {"GRAT_DWN_COM", 0, -1, 82, false, false},
        {"GRAT_DWN_COM", -1, -1, 82, false, false}, // R'CALL wins
        {"SHIFTUP_COM", -1, 0, 110, true, true},    {"CUR_LEFT_COM", 0, -1, 132, true, true},
        {"PHASE_CW_COM", -1, 0, 122, true, true},
    };
    for (const auto &row : rows) {
        plain::Row named(std::string(row.arrow) + (row.store ? " after STORE" : "")
                         + (row.recall ? " after R'CALL" : ""));
        const ArrowKey &key = arrow(row.arrow);

        PanelState state;
        state.STORE_ARMED = row.store;
        state.RECALL_ARMED = row.recall;
        const ArrowPress press = arrowPress(state, key);
        CHECK_EQ(int {press.code}, row.code);
        CHECK_EQ(press.repeats, row.repeats);

        // Held: the hold loop runs only where the press repeats.
        FakeToolkit toolkit;
        std::vector<int> sent;
        pressArrow(state, toolkit, key, HoldInput::Mouse, CHARACTER, [&] {
            sent.push_back(state.COMMAND_CHAR);
            if (sent.size() == 3)
                state.KEY_HELD = 0;
            return true;
        });
        CHECK_EQ(sent.size(), size_t(row.repeats ? 3 : 1));
        CHECK_EQ(sent.front(), row.code);
        CHECK_EQ(state.STORE_ARMED != 0 || state.RECALL_ARMED != 0, row.armedAfter);
        CHECK_EQ(state.KEY_HELD, int16_t(0));

        // Once (Enter): the same code, the same modifier rule.
        state.STORE_ARMED = row.store;
        state.RECALL_ARMED = row.recall;
        CHECK_EQ(int {arrowOnceCode(state, key)}, row.code);
        CHECK_EQ(state.STORE_ARMED != 0 || state.RECALL_ARMED != 0, row.armedAfter);
    }
}

// STORE clicked while a GRAT arrow is held is used up by the end of the hold.
PLAIN_TEST(storeClickedDuringAGratHoldIsUsedUp)
{
    PanelState state;
    FakeToolkit toolkit;
    toolkit.events.push_back({PRESS + CHARACTER, [&] { armStore(state); }});
    toolkit.events.push_back({PRESS + CHARACTER * 3, [&] { state.KEY_HELD = 0; }});
    int sent = 0;
    pressArrow(state, toolkit, arrow("GRAT_UP_COM"), HoldInput::Mouse, CHARACTER, [&] {
        CHECK_EQ(int {state.COMMAND_CHAR}, 100);
        return ++sent > 0;
    });
    CHECK(sent >= 2);
    CHECK_EQ(state.STORE_ARMED, int16_t(0));
}

PLAIN_TEST(zephraSendPlansAHoldByTheArrowRules)
{
    const send::LinePace pace(INSTRUMENT_LINE);
    const struct
    {
        const char *words;
        std::vector<int> codes;
        std::vector<int> repetitions;
    } rows[] = {
        {"SHIFT-UP:500ms", {110}, {480}},
        {"SHIFT-UP:1s", {110}, {960}},
        {"GRAT-DOWN:1ms", {102}, {1}},
        {"STORE GRAT-UP:300ms", {72}, {1}},
        {"RCALL GRAT-DOWN GRAT-DOWN:2ms", {82, 102}, {1, 2}},
        {"STORE SHIFT-UP:2ms SIZE", {110, 72}, {2, 1}},
    };
    for (const auto &row : rows) {
        plain::Row named(row.words);
        std::vector<send::KeyWord> words;
        std::string text = row.words;
        for (size_t at = 0; at != std::string::npos;) {
            const size_t space = text.find(' ', at);
            const auto parsed = send::parseKeyWord(text.substr(at, space - at));
            words.push_back(std::get<send::KeyWord>(parsed));
            at = space == std::string::npos ? space : space + 1;
        }
        const auto plan = send::planCall(words, pace);
        const auto &steps = std::get<std::vector<send::Step>>(plan);
        CHECK_EQ(steps.size(), row.codes.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            CHECK_EQ(int {steps[i].code}, row.codes[i]);
            CHECK_EQ(steps[i].repetitions, row.repetitions[i]);
        }
    }
}
