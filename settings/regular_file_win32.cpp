#include "settings/regular_file.h"

#include "platform/wide_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <windows.h>

#include <shlobj.h>

namespace zephra {
namespace {

// The errno a POSIX reader would have seen, for callers that tell "nothing
// there" from "something there that cannot be read".
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

bool isRegular(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info {};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info)
        && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens path, refusing anything but a regular file: a device or a pipe is
// closed again before a byte is read from it.
HANDLE openRegular(const std::string &path, DWORD access, DWORD disposition)
{
    const HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (!isRegular(file)) {
        CloseHandle(file);
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Up to count bytes from offset; nullopt on a read error.
std::optional<std::string> readAt(HANDLE file, std::size_t offset, std::size_t count)
{
    std::string bytes;
    char buffer[8192];
    while (bytes.size() < count) {
        OVERLAPPED at {};
        const auto position = static_cast<ULONGLONG>(offset + bytes.size());
        at.Offset = static_cast<DWORD>(position & 0xffffffff);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const auto wanted = static_cast<DWORD>(std::min(sizeof buffer, count - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(file, buffer, wanted, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            errno = EIO;
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

bool writeAt(HANDLE file, const FilePatch &patch)
{
    OVERLAPPED at {};
    const auto position = static_cast<ULONGLONG>(patch.offset);
    at.Offset = static_cast<DWORD>(position & 0xffffffff);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD written = 0;
    return WriteFile(file, patch.bytes.data(), static_cast<DWORD>(patch.bytes.size()), &written,
                     &at)
        && written == patch.bytes.size();
}

std::string failure(const std::string &what, const std::string &path)
{
    return "cannot " + what + " " + path + ": " + std::strerror(errnoOf(GetLastError()));
}

// Writes text into the new, empty file at path and to the disk.
bool writeWhole(const std::wstring &path, const std::string &text)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = writeAt(file, {0, text}) && FlushFileBuffers(file);
    const DWORD error = GetLastError();
    written = CloseHandle(file) && written;
    SetLastError(error);
    return written;
}

} // namespace

std::optional<std::string> readRegularFile(const std::string &path, std::size_t maxBytes)
{
    const HANDLE file = openRegular(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    // One byte past the limit tells a file at the limit from a longer one,
    // whatever size the file claims.
    const std::size_t wanted = maxBytes < std::string().max_size() ? maxBytes + 1 : maxBytes;
    auto bytes = readAt(file, 0, wanted);
    CloseHandle(file);
    if (bytes && bytes->size() > maxBytes) {
        errno = EFBIG;
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> peekFileHead(const std::string &path, std::size_t count)
{
    const HANDLE file = openRegular(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto bytes = readAt(file, 0, count);
    CloseHandle(file);
    return bytes;
}

bool patchRegularFile(const std::string &path, const std::vector<FilePatch> &patches)
{
    const HANDLE file = openRegular(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = true;
    for (const FilePatch &patch : patches)
        written = writeAt(file, patch) && written;
    return CloseHandle(file) && written;
}

std::string replaceRegularFile(const std::string &path, const std::string &text)
{
    const std::wstring target = wideFromUtf8(path);
    std::wstring folder = target.substr(0, target.find_last_of(L"\\/") + 1);
    if (folder.empty())
        folder = L".";
    wchar_t temporary[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(folder.c_str(), L"zep", 0, temporary))
        return failure("create a file in", utf8FromWide(folder));
    if (!writeWhole(temporary, text)) {
        const std::string why = failure("write", utf8FromWide(temporary));
        DeleteFileW(temporary);
        return why;
    }
    // ReplaceFileW keeps the old file's security and attributes; a new map is
    // moved into place.
    const bool replaced = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES
        ? ReplaceFileW(target.c_str(), temporary, nullptr, 0, nullptr, nullptr)
        : MoveFileExW(temporary, target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!replaced) {
        const std::string why = failure("replace", path);
        DeleteFileW(temporary);
        return why;
    }
    return {};
}

bool isLinkToNothing(const std::string &)
{
    return false; // links to nothing are not looked for here
}

void makeFoldersFor(const std::string &path)
{
    const auto slash = path.find_last_of("\\/");
    if (slash == std::string::npos || slash == 0)
        return;
    std::wstring folder = wideFromUtf8(path.substr(0, slash));
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    // Also across a network share, as a redirected roaming folder may be.
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

} // namespace zephra
