// The arrows' rules without a window: what a press does (repeat, or store
// and recall once); and zephra-send's plan of a hold, by the same rules. The
// hold itself is the session's (plain_session.cpp).
#include "plain_check.h"

#include "line/line_settings.h"
#include "panel/arrow_rules.h"
#include "panel/key_rules.h"
#include "send/key_words.h"
#include "send/send_plan.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zephra;

namespace {

const ArrowKey &arrow(std::string_view control)
{
    for (const ArrowKey &key : arrowKeys()) {
        if (key.control == control)
            return key;
    }
    throw std::runtime_error("no arrow " + std::string(control));
}

} // namespace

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

        // Once (Enter): the same code, the same modifier rule.
        state.STORE_ARMED = row.store;
        state.RECALL_ARMED = row.recall;
        CHECK_EQ(int {arrowOnceCode(state, key)}, row.code);
        CHECK_EQ(state.STORE_ARMED != 0 || state.RECALL_ARMED != 0, row.armedAfter);
    }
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
