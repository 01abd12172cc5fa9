#pragma once

#include <string>

namespace zephra {

// The system's text for an errno value, as the end of a sentence of ours:
// "permission denied", not "Permission denied" ("I/O error" stays).
std::string systemMessage(int error);

#ifdef _WIN32
// The system's text for a Windows error code (GetLastError(),
// WSAGetLastError()) in UTF-8, on one line and without the closing full stop,
// as strerror() gives it; "error N" where the system has no text.
std::string windowsMessage(unsigned long error);
#endif

} // namespace zephra
