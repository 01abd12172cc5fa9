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
    bool quiet = false;
    std::vector<std::string> words; // the keys, in order
};

struct UsageError
{
    std::string message; // names the option or word, with close matches
};

// Reads the arguments after the program name.
std::variant<SendOptions, UsageError> parseSendOptions(const std::vector<std::string> &arguments);

// The --help text, with every key name from the key table.
std::string usageText();

} // namespace zephra::send
