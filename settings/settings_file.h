#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zephra {

// The four-byte settings file: the port number at offset 0 and the beep flag
// at offset 2, both signed 16-bit little-endian.
struct StoredSettings
{
    int16_t port = 0;
    int16_t beep = 0;
};

// Reads the settings, creating nothing. A field the file does not hold
// whole reads as 0; a missing or unreadable file gives zeros, and a link to
// nothing is said on standard error. Anything but a regular file counts as
// unreadable. Never throws.
StoredSettings readSettingsFile(const std::string &path);

// Reads the settings without creating or changing anything, for programs
// that only follow the panel's choice; nullopt when there is no readable
// regular file at path.
std::optional<StoredSettings> peekSettingsFile(const std::string &path);

// Writes, making the folder (for this user alone) and the file when missing,
// but never a file that a link to nothing names; writes the port at offset 0 (unless it is nullopt:
// then the stored one is kept, or 0 written where the file holds no whole port field, the 0 such a
// file loads as) and the beep flag at offset 2, leaving any later bytes as they were.
// Returns false when the file cannot be opened or written, or is no regular
// file.
bool writeSettingsFile(const std::string &path, std::optional<int16_t> port, int16_t beep);

} // namespace zephra
