#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zephra::send {

enum class Mode { Send, ListPorts, Check, Help, Version };

struct SendOptions
{
    Mode mode = Mode::Send;
    std::optional<std::string> port; // --port
    std::optional<std::string> device; // --device
    std::optional<std::string> instrument; // --instrument: its own configuration folder
    bool quiet = false;
    bool json = false; // --list-ports --json
    std::vector<std::string> words; // the keys, in order
    // "-" as the only key: the keys are read from standard input.
    bool wordsFromInput() const { return words.size() == 1 && words.front() == "-"; }
};

struct UsageError
{
    std::string message; // names the option or word, with close matches
};

// Reads the arguments after the program name.
std::variant<SendOptions, UsageError> parseSendOptions(const std::vector<std::string> &arguments);

// The keys written in `text` (standard input for "-"): words separated by
// white space, '#' to the end of its line a comment.
std::vector<std::string> splitKeyWords(const std::string &text);

// The --help text, with every key name from the key table.
std::string usageText();

} // namespace zephra::send
