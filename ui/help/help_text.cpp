#include "ui/help/help_text.h"

#include "help/text_encoding.h"
#include "settings/regular_file.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zephra {
namespace {

constexpr const char *HELP_FILE = "/ZEPHRA.HLP";

bool exists(const std::string &path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                   ignored);
}

bool startsCharacter(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
}

// The UTF-8 line, followed by CR LF, and broken after every
// MAX_HELP_LINE_CHARACTERS characters.
void appendLine(std::string &result, std::string_view line)
{
    size_t characters = 0;
    size_t start = 0;
    for (size_t at = 0; at < line.size(); ++at) {
        if (!startsCharacter(line[at]))
            continue;
        if (characters++ == MAX_HELP_LINE_CHARACTERS) {
            result.append(line.substr(start, at - start)).append("\r\n");
            start = at;
            characters = 1;
        }
    }
    result.append(line.substr(start)).append("\r\n");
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
            appendLine(result, text.substr(start));
            break;
        }
        appendLine(result, text.substr(start, end - start));
        const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
    }
    return result;
}

} // namespace

std::vector<std::string> helpFileCandidates(const std::string &configDir)
{
    std::vector<std::string> candidates {configDir + HELP_FILE};
#ifdef ZEPHRA_INSTALL_DATADIR // none on Windows: the text is installed beside the program
    candidates.push_back(std::string(ZEPHRA_INSTALL_DATADIR) + HELP_FILE);
#endif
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

std::string helpFileProblem(const std::string &path, int error)
{
    std::string why;
    if (error == EFBIG)
        why = "larger than " + std::to_string(MAX_HELP_FILE_BYTES / (1024 * 1024))
            + " MB, the most a help file may be";
    else if (error == EINVAL)
        why = "not a regular file";
    else
        why = std::strerror(error);
    return path + ": " + why;
}

std::optional<std::string> loadHelpText(const std::string &path)
{
    const auto bytes = readRegularFile(path, MAX_HELP_FILE_BYTES);
    if (!bytes)
        return std::nullopt;
    // CR and LF never occur inside a UTF-8 sequence, so decoding first is safe.
    return withCrLfLines(utf8OrWindows1252(*bytes));
}

const char *const KEYBOARD_HELP
    = "KEYBOARD\r\n"
      "--------\r\n"
      "\r\n"
      "Tab and Shift+Tab     walk the keys, group by group, in reading order.\r\n"
      "Space                 clicks the key with the focus; held on an arrow, it\r\n"
      "                      repeats the arrow as a held mouse button does.\r\n"
      "Enter                 clicks the key with the focus; on an arrow, sends\r\n"
      "                      its code once.\r\n"
      "Alt+H                 opens this help window.\r\n"
      "Alt+O or F10          opens the OPTIONS menu; the arrow keys and Enter\r\n"
      "                      choose in it, Escape closes it.\r\n"
      "\r\n"
      "In this window:       F1 shows the help text again, or these keys;\r\n"
      "                      Escape or Enter closes the window.\r\n"
      "In PORT DEVICES...:   Enter is OK and saves; Escape closes the window\r\n"
      "                      without saving.\r\n";

} // namespace zephra
