#include "send/send_plan.h"

#include "link/line_settings.h"
#include "link/mscomm.h"
#include "panel/arrow_rules.h"
#include "panel/key_rules.h"
#include "panel/panel_state.h"
#include "panel/send_command.h"
#include "send/terminal_toolkit.h"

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

bool runPlan(const std::vector<Step> &steps, PanelState &state, MSComm &comm, const LinePace &pace,
             const std::function<void(const Step &)> &sent)
{
    // Commands leave no closer than one character time apart, as a line
    // carries them: a bridge to a real line would otherwise play them out
    // long after the call has ended.
    TerminalToolkit terminal;
    std::chrono::steady_clock::time_point nextAllowed {};
    const auto send = [&](Toolkit &toolkit, const Step &step) {
        state.COMMAND_CHAR = step.code;
        if (!SEND_COMMAND(state, comm, toolkit, FALSE_VALUE))
            return false;
        nextAllowed = toolkit.now() + pace.character();
        sent(step);
        return true;
    };
    for (const Step &step : steps) {
        if (stopSignal() != 0)
            return false;
        terminal.waitForEventsUntil(nextAllowed);
        if (!step.held) {
            if (!send(terminal, step))
                return false;
            continue;
        }
        TimedHold hold(step.repetitions);
        bool ok = true;
        repeatWhileHeld(state, hold, step.code, HoldInput::Mouse, pace.character(), [&] {
            ok = send(hold, step);
            hold.sentOne();
            return ok;
        });
        if (!ok)
            return false;
    }
    return stopSignal() == 0; // a hold may have been cut short
}

} // namespace zephra::send
