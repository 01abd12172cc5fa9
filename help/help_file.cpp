/*
 * Turns the bytes of a help file into text for display and words the reason when that fails.
 * loadHelpText() reads within the size limit, helpTextOf() decodes to UTF-8, and only then are
 * lines split and long ones broken, so that the breaks count characters and not bytes.
 */
#include "help/help_file.h"

#include "help/text_encoding.h"
#include "settings/regular_file.h"

#include <cerrno>
#include <cstring>

namespace zephra {
namespace {

bool startsCharacter(char byte)
{
    // Continuation bytes have the form 10xxxxxx; any other byte begins a character.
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
        // The count is compared before it grows: at character 1001 it is 1000, so the break falls
        // in front of that character, which then counts as the first of the next piece.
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
        // CR LF is skipped as one terminator; stepping over the CR alone would add an empty line
        // at the LF.
        const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
    }
    return result;
}

} // namespace

std::string helpTextOf(std::string_view bytes)
{
    // CR and LF never occur inside a UTF-8 sequence, so decoding first is safe.
    return withCrLfLines(utf8OrWindows1252(bytes));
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
    return helpTextOf(*bytes);
}

} // namespace zephra
