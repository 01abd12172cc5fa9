/*
 * Finds the help file among a few fixed places and loads it as UTF-8 with uniform line ends.
 * findHelpFile() picks the path, and loadHelpText() does the reading, so a file that exists but
 * cannot be read shows up only in the second step.
 */
#include "help/help_text.h"

#include "help/text_encoding.h"
#include "settings/regular_file.h"

#include <QCoreApplication>

#include <filesystem>

namespace zephra {
namespace {

constexpr const char *HELP_FILE = "/ZEPHRA.HLP";

bool exists(const std::string &path)
{
    std::error_code ignored;
    // The char8_t string makes the path decode as UTF-8 on every platform; a plain string would be
    // read in the native narrow encoding on Windows. An error counts as not existing.
    return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                   ignored);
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
    // applicationDirPath() needs an application object, so without one the list ends after two
    // places.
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
    // The list holds at least two entries, so front() is valid.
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
