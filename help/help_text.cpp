#include "help/help_text.h"

#include "help/text_encoding.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zephra {
namespace {

constexpr const char *HELP_FILE = "/ZEPHRA.HLP";

bool exists(const std::string &path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0;
}

bool isRegularFile(const std::string &path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A folder, a FIFO or a device in place of the help file would block or
// never end; only a regular file is read. The path is checked before opening
// (opening a FIFO may block) and the descriptor after (the path may have
// been swapped in between; O_NONBLOCK keeps that open from blocking).
std::optional<std::string> readRegularFile(const std::string &path)
{
    if (!isRegularFile(path))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info = {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.emplace();
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                bytes->append(buffer, static_cast<size_t>(got));
            else if (got == 0)
                break;
            else if (errno != EINTR) {
                bytes.reset();
                break;
            }
        }
    }
    ::close(fd);
    return bytes;
}

// Every line without its terminator, followed by CR LF.
std::string withCrLfLines(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 32 + 2);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            result.append(text.substr(start)).append("\r\n");
            break;
        }
        result.append(text.substr(start, end - start)).append("\r\n");
        const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
    }
    return result;
}

} // namespace

std::vector<std::string> helpFileCandidates(const std::string &configDir)
{
    std::vector<std::string> candidates {configDir + HELP_FILE,
                                         std::string(ZEPHRA_INSTALL_DATADIR) + HELP_FILE};
    if (QCoreApplication::instance())
        candidates.push_back(QCoreApplication::applicationDirPath().toStdString() + HELP_FILE);
    return candidates;
}

std::string findHelpFile(const std::string &configDir)
{
    const auto candidates = helpFileCandidates(configDir);
    for (const std::string &path : candidates)
        if (exists(path))
            return path;
    return candidates.front();
}

std::optional<std::string> loadHelpText(const std::string &path)
{
    const auto bytes = readRegularFile(path);
    if (!bytes)
        return std::nullopt;
    // CR and LF never occur inside a UTF-8 sequence, so decoding first is safe.
    return withCrLfLines(utf8OrWindows1252(*bytes));
}

} // namespace zephra
