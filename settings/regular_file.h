#pragma once

#include <optional>
#include <string>

namespace zephra {

// Reads the whole regular file at path. Anything else there (a folder, a
// FIFO, a device) is refused at once, never opened in a way that could block
// or read for ever. nullopt when refused or unreadable, with errno telling
// why (ENOENT when nothing is there).
std::optional<std::string> readRegularFile(const std::string &path);

} // namespace zephra
