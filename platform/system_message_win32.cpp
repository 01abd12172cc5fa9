/*
 * Asks Windows for an error's text and reduces it to one line in UTF-8, or to "error N" when no
 * text is left.
 */
#include "platform/system_message.h"

#include "platform/wide_text.h"

#include <windows.h>

namespace zephra {

std::string windowsMessage(unsigned long error)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = length && text ? utf8FromWide(std::wstring(text, length)) : std::string();
    if (text)
        ::LocalFree(text);
    // A closing full stop and line break become a full stop and spaces here, which the next loop
    // strips.
    for (char &c : message) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    while (!message.empty() && (message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

} // namespace zephra
