/*
 * Decides which names may serve as an instrument's folder name, finds such folders under a base
 * folder, and derives a window title and a plain id from a name. Only instrumentNameProblem()
 * judges a name, with nullopt meaning accepted, and the listing applies it too. The path functions
 * join a name as given, so it has to be checked before it reaches them.
 */
#include "settings/instrument.h"

#ifdef _WIN32
#    include "platform/wide_text.h"
#endif

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace zephra {
namespace {

// Compares ranges itself so that the locale has no say; bytes of non-ASCII UTF-8 characters give
// false.
bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// CON, NUL, COM1 and the like name devices on Windows, with any extension.
bool isWindowsDeviceName(std::string_view name)
{
    // Without a dot the whole name is the stem; "com1.txt" gives "com1", then "COM1" below.
    std::string stem(name.substr(0, name.find('.')));
    for (char &c : stem)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    // COM1 to COM9 match, COM0 and COM10 do not.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))
        && stem[3] >= '1' && stem[3] <= '9';
}

} // namespace

std::optional<std::string> instrumentNameProblem(std::string_view name)
{
    // Comes first because front() and back() below need a name that is not empty.
    if (name.empty())
        return "an instrument name may not be empty";
    if (name.size() > INSTRUMENT_NAME_MAX)
        return "an instrument name may have at most " + std::to_string(INSTRUMENT_NAME_MAX)
            + " bytes";
    // Command-line programs would read it as an option.
    if (name.front() == '-')
        return "an instrument name may not start with '-'";
    if (name.find("..") != std::string_view::npos || name == ".")
        return "an instrument name may not be '.' or contain '..'";
    // The separators of both systems, what Windows refuses in a name, and
    // what a shell acts on: a name is typed, completed and put in scripts.
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
        // characters without the cast.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "an instrument name may not contain control characters";
        if (std::string_view("/\\:*?\"<>|$`'!;&(){}[]~#").find(c) != std::string_view::npos)
            return std::string("an instrument name may not contain '") + c + "'";
    }
    if (name.back() == '.' || name.back() == ' ' || name.front() == ' ')
        return "an instrument name may not start with a space or end with a space or '.'";
    if (isWindowsDeviceName(name))
        return "an instrument name may not be a device name such as CON or COM1";
    return std::nullopt;
}

std::string instrumentConfigDir(const std::string &base, const std::optional<std::string> &name)
{
    return name ? base + "/" + *name : base;
}

namespace {

std::filesystem::path pathOf(const std::string &utf8)
{
#ifdef _WIN32
    return std::filesystem::path(wideFromUtf8(utf8));
#else
    return std::filesystem::path(utf8);
#endif
}

} // namespace

bool instrumentIsSetUp(const std::string &base, const std::string &name)
{
    std::error_code error;
    // With the error argument, a missing or unreadable folder gives false instead of an exception.
    return std::filesystem::is_directory(pathOf(instrumentConfigDir(base, name)), error);
}

std::vector<std::string> instrumentsIn(const std::string &base)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entry(pathOf(base), error);
    // A base that cannot be opened gives an empty list; an error on the way ends it with the names
    // found so far.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
#ifdef _WIN32
        const std::string name = utf8FromWide(entry->path().filename().wstring());
#else
        const std::string name = entry->path().filename().string();
#endif
        // Kept apart from error, so one unreadable entry is skipped without ending the loop.
        std::error_code ignored;
        if (entry->is_directory(ignored) && !instrumentNameProblem(name))
            names.push_back(name);
    }
    // Directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

std::string instrumentTitle(std::string_view title, const std::optional<std::string> &name)
{
    std::string shown(title);
    if (name)
        shown.append(" - ").append(*name);
    return shown;
}

std::string instrumentIdPart(std::string_view name)
{
    std::string part;
    for (const char c : name)
        part += isAsciiAlnum(c) || c == '-' || c == '_' ? c : '_';
    return part;
}

} // namespace zephra
