#include "send/send_plan.h"

#include "line/line_settings.h"
#include "panel/arrow_rules.h"
#include "panel/key_rules.h"
#include "panel/panel_state.h"
#include "platform/stop_signals.h"
#include "send/terminal_toolkit.h"
#include "session/session.h"

namespace zephra::send {
namespace {

std::string armedPrefix(const PanelState &state)
{
    if (state.RECALL_ARMED != FALSE_VALUE)
        return "R'CALL then ";
    if (state.STORE_ARMED != FALSE_VALUE)
        return "STORE then ";
    return {};
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A click on a push key, by the panel's rule. A key that used up an armed
// STORE or R'CALL is named after it.
void click(PanelState &state, const PushKey &key, std::vector<Step> &steps)
{
    const std::string armed = armedPrefix(state);
    const std::optional<uint8_t> code = clickPushKey(state, key);
    const bool usedModifier = armedPrefix(state).empty();
    if (code)
        steps.push_back({*code, (usedModifier ? armed : "") + std::string(key.accessibleName)});
}

// A press (held for `repetitions`) or a double-click on an arrow, by the
// panel's arrow rules.
void press(PanelState &state, const ArrowWord &word, const LinePace &pace, std::vector<Step> &steps)
{
    const ArrowKey &key = *word.key;
    const std::string name(key.accessibleName);
    if (word.action == ArrowAction::DoubleClick) {
        steps.push_back({key.doubleClickCode, name + " double-click"});
        return;
    }
    const ArrowPress pressed = arrowPress(state, key);
    if (pressed.repeats) {
        const int repetitions
            = word.action == ArrowAction::Hold ? pace.repetitionsIn(word.hold) : 1;
        steps.push_back({pressed.code, name, repetitions, true});
    } else {
        steps.push_back({pressed.code, armedPrefix(state) + name});
    }
    endArrowPress(state, key);
}

} // namespace

LinePace::LinePace(const LineSettings &line)
    : character_(characterTime(line))
    , baud_(line.baud)
    , bits_(bitsPerCharacter(line))
{ }

int LinePace::repetitionsIn(std::chrono::milliseconds hold) const
{
    // Characters the line carries in that time, rounded up: 200 ms at
    // 9600 baud and 10 bits each are 192. Counted in bits, not in the
    // rounded character time, which would make that 193.
    const int64_t bitsMillis = int64_t {bits_} * 1000;
    const int64_t count = (hold.count() * baud_ + bitsMillis - 1) / bitsMillis;
    return static_cast<int>(std::max<int64_t>(count, 1));
}

std::variant<std::vector<Step>, std::string> planCall(const std::vector<KeyWord> &words,
                                                      const LinePace &pace)
{
    PanelState state;
    std::vector<Step> steps;
    for (const KeyWord &word : words) {
        if (const auto *push = std::get_if<PushWord>(&word))
            click(state, *push->key, steps);
        else if (const auto *arrow = std::get_if<ArrowWord>(&word))
            press(state, *arrow, pace, steps);
        else
            steps.push_back({std::get<CodeWord>(word).code,
                             joined(keysSending(std::get<CodeWord>(word).code))});
    }
    // The panel forgets an armed key when it closes: so does a call, and the
    // next call's key would then do something else than was meant.
    if (state.STORE_ARMED != FALSE_VALUE || state.RECALL_ARMED != FALSE_VALUE) {
        const std::string armed = state.STORE_ARMED != FALSE_VALUE ? "STORE" : "R'CALL";
        return armed
            + " must be followed, in the same call, by the key it acts on (a memory key, "
              "EXT-REF, GRAT-UP or GRAT-DOWN)";
    }
    return steps;
}

namespace {

// A held arrow: the planned repetitions on the schedule the session keeps,
// then the release. False when a repetition failed.
bool hold(const ArrowKey &key, int repetitions, Session &session, const TerminalView &view)
{
    const int failures = view.failures;
    session.press(key, HoldInput::Mouse); // its first repetition
    for (int queued = 1; queued < repetitions && StopSignals::received() == 0;) {
        if (!session.snapshot().held)
            break; // a repetition failed
        if (const auto due = session.holdDue()) {
            sleepUntil(*due);
            queued += session.tick(repetitions - queued);
        } else {
            session.waitForLine(); // the line has a wake's worth to send
        }
    }
    // Every planned repetition reaches the line before the arrow comes up
    // (a release drops what is still queued); a stop signal ends it at once.
    if (StopSignals::received() == 0)
        session.waitForLine();
    session.release(HoldInput::Mouse);
    session.waitForLine();
    return view.failures == failures;
}

// One word on the session; false when a byte of it did not go out.
bool play(const KeyWord &word, const Step *step, Session &session, const TerminalView &view)
{
    if (const auto *push = std::get_if<PushWord>(&word)) {
        session.click(*push->key);
    } else if (const auto *code = std::get_if<CodeWord>(&word)) {
        session.SEND_COMMAND(code->code);
    } else {
        const auto &arrow = std::get<ArrowWord>(word);
        if (arrow.action == ArrowAction::DoubleClick)
            session.doubleClick(*arrow.key);
        else if (step && step->held)
            return hold(*arrow.key, step->repetitions, session, view);
        else
            session.pressOnce(*arrow.key);
    }
    return session.waitForLine();
}

} // namespace

bool runCall(const std::vector<KeyWord> &words, const std::vector<Step> &steps, Session &session,
             TerminalView &view, const LinePace &pace,
             const std::function<void(const Step &)> &sent)
{
    // Each byte is the plan's next; a held step's repetitions go one by one.
    size_t next = 0;
    int repeated = 0;
    view.onSent = [&](uint8_t) {
        if (next >= steps.size())
            return;
        sent(steps[next]);
        if (++repeated >= steps[next].repetitions) {
            ++next;
            repeated = 0;
        }
    };
    // Commands leave no closer than one character time apart, as a line
    // carries them: a bridge to a real line would otherwise play them out
    // long after the call has ended.
    std::chrono::steady_clock::time_point nextAllowed {};
    for (const KeyWord &word : words) {
        if (StopSignals::received() != 0)
            return false;
        sleepUntil(nextAllowed);
        const size_t before = next;
        if (!play(word, next < steps.size() ? &steps[next] : nullptr, session, view))
            return false;
        if (next != before)
            nextAllowed = std::chrono::steady_clock::now() + pace.character();
    }
    view.onSent = nullptr;
    return StopSignals::received() == 0; // a hold may have been cut short
}

} // namespace zephra::send
