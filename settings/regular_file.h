#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zephra {

// Reads the whole regular file at path, up to maxBytes. Anything else there
// (a folder, a FIFO, a device) is refused at once, never opened in a way that
// could block or read for ever. A file with more than maxBytes is refused
// after reading just past the limit, whatever size it claims (files of /proc
// claim 0 and may never end). nullopt when refused or unreadable, with errno
// telling why: ENOENT when nothing is there, EFBIG when over the limit.
std::optional<std::string> readRegularFile(const std::string &path, size_t maxBytes);

} // namespace zephra
