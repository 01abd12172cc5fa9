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

// Reads the settings, creating the folder and an empty file when missing. A
// field the file does not hold whole reads as 0; a file that cannot be
// created or read gives zeros; one that may only be read is read. Anything
// but a regular file counts as unreadable. Never throws.
StoredSettings readSettingsFile(const std::string &path);

// Reads the settings without creating or changing anything, for programs
// that only follow the panel's choice; nullopt when there is no readable
// regular file at path.
std::optional<StoredSettings> peekSettingsFile(const std::string &path);

// Writes the port at offset 0 and the beep flag at offset 2, leaving any
// later bytes as they were. The failure marker 27 is never stored: with that
// port only the beep flag is written. Returns false when the file cannot be
// opened or written, or is no regular file.
bool writeSettingsFile(const std::string &path, int16_t port, int16_t beep);

} // namespace zephra
