/*
 * Lowers the first letter only if a small letter follows, so "Permission denied" changes while
 * "I/O error" keeps its capital.
 */
#include "platform/system_message.h"

#include <cctype>
#include <cstring>

namespace zephra {

std::string systemMessage(int error)
{
    std::string text = std::strerror(error);
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0]))
        && std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace zephra
