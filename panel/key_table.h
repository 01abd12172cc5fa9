#pragma once

#include "layout/direction.h"
#include "layout/twips.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zephra {

enum class Group { Control, Display, Waveform, Vector };

struct Frame
{
    std::string_view control;
    std::string_view caption;
    Group group;
    Twips rect;
};

// What a push button does when clicked.
enum class KeyKind {
    Single, // always its own code
    Memory, // store, recall or own code, by the armed modifier
    ExtRef, // store, recall, or the three-state EXT REF cycle
    Store, // arms STORE
    Recall, // arms R'CALL
};

constexpr uint8_t NO_CODE = 0;

struct PushKey
{
    std::string_view control;
    std::string_view caption;
    std::string_view accessibleName;
    Group group;
    KeyKind kind;
    uint8_t code; // own code (Single, Memory)
    uint8_t storeCode; // Memory, ExtRef
    uint8_t recallCode; // Memory, ExtRef
    Twips rect;
};

struct ArrowKey
{
    std::string_view control;
    std::string_view accessibleName;
    Group group;
    Direction direction;
    uint8_t repeatCode;
    uint8_t doubleClickCode;
    bool takesModifier; // the GRAT arrows store and recall like the memory keys
    Twips rect;
};

struct Label
{
    std::string_view control;
    std::string_view text;
    Group group;
    Twips rect;
};

// Codes with a fixed meaning outside the key tables.
constexpr uint8_t CLOSE_CODE = 70; // sent when the panel window closes
constexpr uint8_t GRAT_STORE_CODE = 72;
constexpr uint8_t GRAT_RECALL_CODE = 82;
constexpr uint8_t EXT_REF_CODE_12 = 90; // EXT REF states 1 and 2
constexpr uint8_t EXT_REF_CODE_3 = 91; // EXT REF state 3

// The panel's client area.
constexpr Twips FORM_RECT {2310, 2310, 7575, 3630};

std::span<const Frame> frames();
std::span<const PushKey> pushKeys();
std::span<const ArrowKey> arrowKeys();
std::span<const Label> labels();

// Every code the panel can put on the line, in ascending order.
std::vector<uint8_t> sendableCodes();

// The keys or actions of the panel that send a code ("SIZE", "STORE then
// SIZE", "GRAT up held"...); empty for a code the panel never sends.
std::vector<std::string> keysSending(uint8_t code);

} // namespace zephra
