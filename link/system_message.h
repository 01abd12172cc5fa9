#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace zephra {

// The system's text for an errno value, as the end of a sentence of ours:
// "permission denied", not "Permission denied" ("I/O error" stays).
inline std::string systemMessage(int error)
{
    std::string text = std::strerror(error);
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0]))
        && std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace zephra
