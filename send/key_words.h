#pragma once

#include "panel/key_table.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zephra::send {

// What an arrow word asks for: its press (the repeat code once, or the
// stored/recalled GRAT), a hold of some length, or a double-click.
enum class ArrowAction { Press, Hold, DoubleClick };

struct PushWord
{
    const PushKey *key;
};

struct ArrowWord
{
    const ArrowKey *key;
    ArrowAction action = ArrowAction::Press;
    std::chrono::milliseconds hold {0}; // for Hold
};

// A command code given as a number: sent as it is, outside the key rules.
struct CodeWord
{
    uint8_t code;
};

using KeyWord = std::variant<PushWord, ArrowWord, CodeWord>;

// Longest hold one word may ask for.
constexpr std::chrono::milliseconds LONGEST_HOLD {60'000};

struct WordError
{
    std::string message; // names the word and lists close matches
};

// Reads one word of a call: a key's name (see keyNames()), its control name,
// or a command code, with an arrow's ":500ms", ":2s" or ":double". An
// unknown name's error lists close matches when `suggest` is set (the
// search costs far more than the reading).
std::variant<KeyWord, WordError> parseKeyWord(const std::string &word, bool suggest = true);

// The name a key is written with and the names it is also known by, all
// derived from the key table.
struct KeyName
{
    std::string name; // "EXT-REF", "MAG-WAVEFORM", "PHASE-LEFT"
    std::vector<std::string> aliases; // "EXT_REF_COM", "PHASE-CCW", "RCALL"
    bool arrow;
};
std::vector<KeyName> keyNames();

// Up to `count` of `candidates` closest to `word` by edit distance, closest
// first; none that are too far off to be meant.
std::vector<std::string> closeMatches(const std::string &word,
                                      const std::vector<std::string> &candidates, size_t count = 4);

} // namespace zephra::send
