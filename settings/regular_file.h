#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The few file operations the settings and help readers need, one twin per
// platform (regular_file_posix.cpp, regular_file_win32.cpp). Anything but a
// regular file at the path (a folder, a FIFO, a device) is refused at once,
// never opened in a way that could block or read for ever.
namespace zephra {

// Reads the whole regular file at path, up to maxBytes. A file with more than
// maxBytes is refused after reading just past the limit, whatever size it
// claims (files of /proc claim 0 and may never end). nullopt when refused or
// unreadable, with errno telling why: ENOENT (or ENOTDIR) when nothing is
// there, EFBIG when over the limit.
std::optional<std::string> readRegularFile(const std::string &path, std::size_t maxBytes);

// Reads up to count bytes from the start of the regular file at path, never
// creating it; the rest of the file, however long, is not read. nullopt when
// refused or unreadable, with errno telling why.
std::optional<std::string> peekFileHead(const std::string &path, std::size_t count);

// Bytes to put at an offset of a file.
struct FilePatch
{
    std::size_t offset;
    std::string bytes;
};

// Writes each patch at its offset, creating the file when nothing is at
// path (never through a link to nothing) and leaving every other byte as it
// was. False when the file cannot be opened or written, or is no regular
// file, with errno telling why.
bool patchRegularFile(const std::string &path, const std::vector<FilePatch> &patches);

// Replaces the file at path with text: written beside it under a temporary
// name, then renamed over it, so a reader sees the old file or the new one,
// never a part. A file that was there keeps its permissions; a new one gets
// those the user's umask leaves. Empty on success, else why it failed.
std::string replaceRegularFile(const std::string &path, const std::string &text);

// Whether path is a symbolic link whose target is missing; errno is kept.
bool isLinkToNothing(const std::string &path);

// Makes the folders that would hold the file at path, where missing, for
// this user alone; a failure shows in the open that follows.
void makeFoldersFor(const std::string &path);

} // namespace zephra
