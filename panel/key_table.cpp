/*
 * Holds the panel's layout and command codes as constant tables and answers questions about them.
 * The accessors hand out views of the tables, while keysSending searches them backwards, from a
 * code to the actions that send it. sendableCodes runs that search for each possible byte, so both
 * answers come from the same rows. The search repeats the sending rules of the push keys and
 * arrows, so a change to those rules has to be made here too.
 */
#include "panel/key_table.h"

#include <algorithm>
#include <array>
#include <set>

namespace zephra {
namespace {

using enum Group;
using enum KeyKind;
using enum Direction;

// Each rect is left, top, width, height in twips. Frames are placed on the panel, but the keys and
// labels below are placed from the corner of their group's frame: SIZE at left 1080 in the DISPLAY
// frame at 2400 lies 3480 from the panel's left edge.
constexpr std::array FRAMES {
    Frame {"Frame1", "CONTROL", Control, {120, 120, 2175, 1695}},
    Frame {"Frame2", "DISPLAY", Display, {2400, 120, 5055, 1695}},
    Frame {"Frame4", "WAVEFORM", Waveform, {120, 1920, 4095, 1575}},
    Frame {"Frame3", "VECTOR", Vector, {4320, 1920, 3135, 1575}},
};

// clang-format off
constexpr std::array PUSH_KEYS {
//  control             caption    accessible name     group     kind    own store recall  left   top   width height
    PushKey {"INPUT_COM",        "INPUT",   "INPUT",            Control,  Single, 14,  0,  0, {120,  360, 855, 375}},
    PushKey {"STO_COM",          "STORE",   "STORE",            Control,  Store,   0,  0,  0, {1200, 360, 855, 375}},
    PushKey {"CHOP_COM",         "CHOP",    "CHOP",             Control,  Single, 15,  0,  0, {120,  960, 855, 375}},
    PushKey {"RECALL_COM",       "R'CALL",  "R'CALL",           Control,  Recall,  0,  0,  0, {1200, 960, 855, 375}},

    PushKey {"SIZE_COM",         "SIZE",    "SIZE",             Display,  Memory, 62, 72, 82, {1080, 360, 1095, 375}},
    PushKey {"TOP_BTM_COM",      "TOP/BTM", "TOP/BTM",          Display,  Memory, 61, 73, 83, {2400, 360, 1095, 375}},
    PushKey {"WFM_VEC_COM",      "WFM/VEC", "WFM/VEC",          Display,  Memory, 60, 74, 84, {3720, 360, 1095, 375}},
    PushKey {"MIX_COM",          "MIX-BLK", "MIX-BLK",          Display,  Memory, 40, 76, 86, {1080, 960, 1095, 375}},
    PushKey {"CAL_COM",          "CAL SIG", "CAL SIG",          Display,  Memory, 93, 77, 87, {2400, 960, 1095, 375}},
    PushKey {"EXT_REF_COM",      "EXT REF", "EXT REF",          Display,  ExtRef,  0, 78, 88, {3720, 960, 1095, 375}},

    PushKey {"H_RANGE_COM",      "H RNG",   "H RNG",            Waveform, Single,  1,  0,  0, {1320, 240, 855, 375}},
    PushKey {"FILTER_COM",       "FILT",    "FILT",             Waveform, Single, 10,  0,  0, {2400, 240, 855, 375}},
    PushKey {"V_RANGE_COM",      "V RNG",   "V RNG",            Waveform, Single,  2,  0,  0, {1320, 840, 855, 375}},
    PushKey {"VGAIN_COM",        "MAG",     "MAG (WAVEFORM)",   Waveform, Single, 20,  0,  0, {2400, 840, 855, 375}},

    PushKey {"AUDIO_COM",        "AUDIO",   "AUDIO",            Vector,   Single, 50,  0,  0, {120,  240, 855, 375}},
    PushKey {"PGAIN_75_100_COM", "75-100",  "75-100",           Vector,   Single, 30,  0,  0, {1200, 240, 855, 375}},
    PushKey {"PGAIN_MAG_COM",    "MAG",     "MAG (VECTOR)",     Vector,   Single, 31,  0,  0, {2160, 240, 855, 375}},
    PushKey {"PALSW_COM",        "PALSW",   "PALSW",            Vector,   Single, 96,  0,  0, {120,  840, 855, 375}},
};

// Both arrows of a pair share one double-click code, such as 104 for GRAT up and GRAT down, so
// that code does not tell which one was used. The rows have no store or recall codes; where
// takesModifier is true, GRAT_STORE_CODE and GRAT_RECALL_CODE apply.
constexpr std::array ARROW_KEYS {
//  control                  accessible name   group     arrow  repeat dblclk modifier  left   top   width height
    ArrowKey {"GRAT_UP_COM",   "GRAT up",        Display,  Up,    100,   104,   true,   {240,  240, 495, 495}},
    ArrowKey {"GRAT_DWN_COM",  "GRAT down",      Display,  Down,  102,   104,   true,   {240,  840, 495, 495}},
    ArrowKey {"CUR_LEFT_COM",  "CURSOR left",    Waveform, Left,  132,   134,   false,  {120,  480, 495, 495}},
    ArrowKey {"CUR_RIGHT_COM", "CURSOR right",   Waveform, Right, 130,   134,   false,  {720,  480, 495, 495}},
    ArrowKey {"SHIFTUP_COM",   "SHIFT up",       Waveform, Up,    110,   114,   false,  {3360, 120, 495, 495}},
    ArrowKey {"SHIFTDWN_COM",  "SHIFT down",     Waveform, Down,  112,   114,   false,  {3360, 720, 495, 495}},
    ArrowKey {"PHASE_CCW_COM", "PHASE left",     Vector,   Left,  120,   124,   false,  {1320, 720, 495, 495}},
    ArrowKey {"PHASE_CW_COM",  "PHASE right",    Vector,   Right, 122,   124,   false,  {2280, 720, 495, 495}},
};

// The number in a control's name is not the digit it shows: Text3 shows 2 and Text2 shows 5.
constexpr std::array LABELS {
    Label {"Text1",  "1",      Display,  {720,  360, 255, 375}},
    Label {"Text3",  "2",      Display,  {2160, 360, 255, 375}},
    Label {"Text5",  "3",      Display,  {3480, 360, 255, 375}},
    Label {"Text6",  "4",      Display,  {4800, 360, 255, 375}},
    Label {"Text2",  "5",      Display,  {720,  960, 255, 375}},
    Label {"Text4",  "6",      Display,  {2160, 960, 255, 375}},
    Label {"Text7",  "7",      Display,  {3480, 960, 255, 375}},
    Label {"Text8",  "8",      Display,  {4800, 960, 255, 375}},
    Label {"Text9",  "GRAT",   Display,  {240, 1320, 615, 255}},
    Label {"Text10", "CURSOR", Waveform, {240, 1080, 855, 255}},
    Label {"Text11", "SHIFT",  Waveform, {3360, 1200, 615, 255}},
    Label {"Text12", "PHASE",  Vector,   {1680, 1200, 735, 255}},
};
// clang-format on

void add(std::vector<std::string> &names, std::string name)
{
    // A name already listed is skipped and the order of first adding is kept. The linear search is
    // enough for so short a list.
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
}

} // namespace

std::span<const Frame> frames()
{
    // The view refers to a table that lasts as long as the program, so callers may keep it.
    return FRAMES;
}
std::span<const PushKey> pushKeys()
{
    return PUSH_KEYS;
}
std::span<const ArrowKey> arrowKeys()
{
    return ARROW_KEYS;
}
std::span<const Label> labels()
{
    return LABELS;
}

// Tests the code against each way of sending it, push keys first and then arrows, so one code can
// give several names. For 72 the result is "STORE then SIZE", "STORE then GRAT up" and "STORE then
// GRAT down".
std::vector<std::string> keysSending(uint8_t code)
{
    std::vector<std::string> names;
    if (code == CLOSE_CODE)
        add(names, "window closed");
    for (const PushKey &key : PUSH_KEYS) {
        const std::string name(key.accessibleName);
        // The kind has to be tested as well: STORE, R'CALL and EXT REF have 0 in this column
        // merely as a filler, and without the test they would be listed as sending code 0.
        if ((key.kind == Single || key.kind == Memory) && key.code == code)
            add(names, name);
        // The unarmed EXT REF codes come from the constants, as its row holds no code of its own.
        // Both lead to the same name, whatever the state of the cycle.
        if (key.kind == ExtRef && (code == EXT_REF_CODE_12 || code == EXT_REF_CODE_3))
            add(names, name);
        // Single keys have 0 for store and recall because a modifier does not change them, so they
        // are left out here and in the next test.
        if ((key.kind == Memory || key.kind == ExtRef) && key.storeCode == code)
            add(names, "STORE then " + name);
        if ((key.kind == Memory || key.kind == ExtRef) && key.recallCode == code)
            add(names, "R'CALL then " + name);
    }
    for (const ArrowKey &key : ARROW_KEYS) {
        const std::string name(key.accessibleName);
        if (key.repeatCode == code)
            add(names, name + " held");
        if (key.doubleClickCode == code)
            add(names, name + " double-click");
        // Compared with the shared constants, so both GRAT arrows are listed for 72 and, below,
        // for 82.
        if (key.takesModifier && code == GRAT_STORE_CODE)
            add(names, "STORE then " + name);
        if (key.takesModifier && code == GRAT_RECALL_CODE)
            add(names, "R'CALL then " + name);
    }
    return names;
}

std::vector<uint8_t> sendableCodes()
{
    std::vector<uint8_t> codes;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // Counting upwards also gives the ascending order without a sort.
    for (int code = 0; code <= 255; ++code) {
        // Code 0 is left out, since no action in the tables sends it; 70 is included through the
        // closing of the window.
        if (!keysSending(static_cast<uint8_t>(code)).empty())
            codes.push_back(static_cast<uint8_t>(code));
    }
    return codes;
}

} // namespace zephra
