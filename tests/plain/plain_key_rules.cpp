// The push keys' rules on their own: the code each click sends, how STORE
// and R'CALL arm the next key and are used up, EXT REF's cycle, and
// zephra-send's plan, which must follow the same rules.

#include "line/line_settings.h"
#include "panel/key_rules.h"
#include "panel/key_table.h"
#include "panel/panel_state.h"
#include "plain_check.h"
#include "send/key_words.h"
#include "send/send_plan.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zephra;
using namespace zephra::plain;

const PushKey &pushKey(std::string_view control)
{
    const auto keys = pushKeys();
    const auto found = std::find_if(keys.begin(), keys.end(),
                                    [&](const PushKey &key) { return key.control == control; });
    if (found == keys.end())
        fail("no push key " + std::string(control), __FILE__, __LINE__);
    return *found;
}

// What a click sends alone, after STORE and after R'CALL, and whether an
// armed modifier survives it. 0: nothing is sent.
struct KeyCodes
{
    const char *control;
    int alone;
    int afterStore;
    int afterRecall;
    bool keepsModifier;
};

// The codes the instrument knows each key by.
const KeyCodes KEY_CODES[] = {
    {"INPUT_COM", 14, 14, 14, true},
    {"CHOP_COM", 15, 15, 15, true},
    {"H_RANGE_COM", 1, 1, 1, true},
    {"FILTER_COM", 10, 10, 10, true},
    {"V_RANGE_COM", 2, 2, 2, true},
    {"VGAIN_COM", 20, 20, 20, true},
    {"AUDIO_COM", 50, 50, 50, true},
    {"PGAIN_75_100_COM", 30, 30, 30, true},
    {"PGAIN_MAG_COM", 31, 31, 31, true},
    {"PALSW_COM", 96, 96, 96, true},
    {"SIZE_COM", 62, 72, 82, false},
    {"TOP_BTM_COM", 61, 73, 83, false},
    {"WFM_VEC_COM", 60, 74, 84, false},
    {"MIX_COM", 40, 76, 86, false},
    {"CAL_COM", 93, 77, 87, false},
    {"EXT_REF_COM", 90, 78, 88, false}, // alone: the cycle's first step
};

// The code a click sent, 0 for none (no key sends code 0).
int sent(std::optional<uint8_t> code)
{
    return code.value_or(0);
}

PLAIN_TEST(everyPushKeySendsItsCodeAloneAndAfterStoreAndRecall)
{
    for (const KeyCodes &row : KEY_CODES) {
        const PushKey &key = pushKey(row.control);
        for (const char *modifier : {"", "STO_COM", "RECALL_COM"}) {
            Row named(std::string(row.control) + " after " + modifier);
            PanelState state;
            const bool armed = *modifier != '\0';
            if (armed)
                CHECK_EQ(sent(clickPushKey(state, pushKey(modifier))), 0);
            const int expected = !armed              ? row.alone
                : modifier == std::string("STO_COM") ? row.afterStore
                                                     : row.afterRecall;
            CHECK_EQ(sent(clickPushKey(state, key)), expected);
            const bool stillArmed
                = state.STORE_ARMED != FALSE_VALUE || state.RECALL_ARMED != FALSE_VALUE;
            CHECK_EQ(stillArmed, armed && row.keepsModifier);
        }
    }
    // Every push key but STORE and R'CALL is in the table.
    const auto sending
        = std::count_if(pushKeys().begin(), pushKeys().end(), [](const PushKey &key) {
              return key.kind != KeyKind::Store && key.kind != KeyKind::Recall;
          });
    CHECK_EQ(static_cast<size_t>(sending), std::size(KEY_CODES));
}

PLAIN_TEST(storeAndRecallArmOneAndDisarmTheOther)
{
    const struct
    {
        std::vector<const char *> clicks;
        int sizeSends;
    } rows[] = {
        {{"STO_COM", "RECALL_COM"}, 82},
        {{"RECALL_COM", "STO_COM"}, 72},
        {{"STO_COM", "STO_COM"}, 72},
        {{"STO_COM", "CHOP_COM"}, 72}, // a single-code key leaves STORE armed
        {{"STO_COM", "MIX_COM"}, 62}, // a memory key uses it up
        {{"RECALL_COM", "EXT_REF_COM"}, 62}, // and so does EXT REF
    };
    for (const auto &row : rows) {
        Row named(std::to_string(row.sizeSends));
        PanelState state;
        for (const char *control : row.clicks)
            clickPushKey(state, pushKey(control));
        CHECK_EQ(sent(clickPushKey(state, pushKey("SIZE_COM"))), row.sizeSends);
    }
}

PLAIN_TEST(extRefStepsItsCycleOnlyWhenNeitherModifierIsArmed)
{
    // Code 90 in states 1 and 2, 91 in state 3; a stored or recalled EXT REF
    // leaves the cycle where it was.
    const struct
    {
        const char *control;
        int sends;
        int16_t stateAfter;
    } clicks[] = {
        {"EXT_REF_COM", 90, 1}, {"EXT_REF_COM", 90, 2}, {"STO_COM", 0, 2},
        {"EXT_REF_COM", 78, 2}, {"EXT_REF_COM", 91, 3}, {"RECALL_COM", 0, 3},
        {"EXT_REF_COM", 88, 3}, {"EXT_REF_COM", 90, 1}, {"CHOP_COM", 15, 1},
        {"EXT_REF_COM", 90, 2}, {"EXT_REF_COM", 91, 3}, {"EXT_REF_COM", 90, 1},
    };
    PanelState state;
    int step = 0;
    for (const auto &click : clicks) {
        Row named("click " + std::to_string(++step) + " " + click.control);
        CHECK_EQ(sent(clickPushKey(state, pushKey(click.control))), click.sends);
        CHECK_EQ(state.EXT_REF_STATE, click.stateAfter);
    }
}

std::vector<send::KeyWord> words(const std::vector<std::string> &texts)
{
    std::vector<send::KeyWord> parsed;
    for (const std::string &text : texts) {
        const auto word = send::parseKeyWord(text);
        if (const auto *error = std::get_if<send::WordError>(&word))
            fail(error->message, __FILE__, __LINE__);
        parsed.push_back(std::get<send::KeyWord>(word));
    }
    return parsed;
}

PLAIN_TEST(zephraSendPlansTheCodesThePanelsRulesGive)
{
    const struct
    {
        std::vector<std::string> keys;
        std::vector<std::pair<int, std::string>> steps;
    } rows[] = {
        {{"CHOP_COM"}, {{15, "CHOP"}}},
        {{"STO_COM", "SIZE_COM"}, {{72, "STORE then SIZE"}}},
        {{"RECALL_COM", "INPUT_COM", "CAL_COM"}, {{14, "INPUT"}, {87, "R'CALL then CAL SIG"}}},
        {{"EXT_REF_COM", "EXT_REF_COM", "EXT_REF_COM", "EXT_REF_COM"},
         {{90, "EXT REF"}, {90, "EXT REF"}, {91, "EXT REF"}, {90, "EXT REF"}}},
        {{"EXT_REF_COM", "STO_COM", "EXT_REF_COM", "EXT_REF_COM"},
         {{90, "EXT REF"}, {78, "STORE then EXT REF"}, {90, "EXT REF"}}},
        {{"STO_COM", "RECALL_COM", "WFM_VEC_COM", "WFM_VEC_COM"},
         {{84, "R'CALL then WFM/VEC"}, {60, "WFM/VEC"}}},
    };
    const send::LinePace pace(INSTRUMENT_LINE);
    for (const auto &row : rows) {
        Row named(row.keys.front() + "... (" + std::to_string(row.keys.size()) + " keys)");
        const auto plan = send::planCall(words(row.keys), pace);
        CHECK(std::holds_alternative<std::vector<send::Step>>(plan));
        const auto &steps = std::get<std::vector<send::Step>>(plan);
        CHECK_EQ(steps.size(), row.steps.size());
        // The same clicks on a panel's state send the same codes.
        PanelState panel;
        std::vector<uint8_t> panelCodes;
        for (const std::string &control : row.keys) {
            if (const auto sent = clickPushKey(panel, pushKey(control)))
                panelCodes.push_back(*sent);
        }
        CHECK_EQ(panelCodes.size(), steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            CHECK_EQ(int {steps[i].code}, row.steps[i].first);
            CHECK_EQ(steps[i].name, row.steps[i].second);
            CHECK_EQ(steps[i].repetitions, 1);
            CHECK_EQ(steps[i].code, panelCodes[i]);
        }
    }
}

PLAIN_TEST(zephraSendRefusesAStoreOrRecallLeftWithNothingToActOn)
{
    const send::LinePace pace(INSTRUMENT_LINE);
    for (const std::vector<std::string> &keys : {std::vector<std::string> {"STO_COM"},
                                                 {"RECALL_COM", "CHOP_COM"},
                                                 {"SIZE_COM", "STO_COM"}}) {
        Row named(keys.back());
        CHECK(std::holds_alternative<std::string>(send::planCall(words(keys), pace)));
    }
}

} // namespace
