#include "settings/port_map.h"

#include "network/net_address.h"
#include "platform/byte_order_mark.h"
#include "platform/system_message.h"
#include "settings/config_paths.h"
#include "settings/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace zephra {
namespace {

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "COM1", "com3:" and the like; 0 when the key names no port.
int portOfKey(std::string key)
{
    if (!key.empty() && key.back() == ':')
        key.pop_back();
    if (key.size() != 4)
        return 0;
    for (int i = 0; i < 3; ++i)
        key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
    if (key.compare(0, 3, "COM") != 0 || key[3] < '1' || key[3] > '4')
        return 0;
    return key[3] - '0';
}

// "COM5", "com12:": a port of the other platform's, or a slip of the finger.
bool namesAnotherPort(std::string key)
{
    if (!key.empty() && key.back() == ':')
        key.pop_back();
    return key.size() > 3 && (key[0] == 'C' || key[0] == 'c') && (key[1] == 'O' || key[1] == 'o')
        && (key[2] == 'M' || key[2] == 'm')
        && key.find_first_not_of("0123456789", 3) == std::string::npos;
}

constexpr const char *SPACE = " \t";

#ifdef _WIN32
constexpr const char *EXAMPLE_DEVICE = "COM7";
// A port's own name (COM7) or a device path (\\.\COM12).
std::string deviceProblem(const std::string &value)
{
    const bool named = namesAnotherPort(value) && value.back() != ':';
    if (named || value.starts_with("\\\\.\\"))
        return {};
    return "\"" + value + "\" is not a port name";
}
// COMn is the port the user names on Windows: each port has its own by default.
const std::array<std::string, 4> DEFAULT_DEVICES {"COM1", "COM2", "COM3", "COM4"};
constexpr bool HAS_DEFAULTS = true;
#else
constexpr const char *EXAMPLE_DEVICE = "/dev/ttyUSB0";
// An absolute path the system could open: a longer one is a mistake.
std::string deviceProblem(const std::string &value)
{
    if (value.front() != '/')
        return "\"" + value + "\" is not an absolute path";
    if (value.size() >= PATH_MAX)
        return "the path is longer than the system takes";
    return {};
}
// No device is guessed: /dev/ttyS0 is as likely the machine's console as an
// instrument, and a command must never reach a device nobody named.
const std::array<std::string, 4> DEFAULT_DEVICES {};
constexpr bool HAS_DEFAULTS = false;
#endif

// Why a port's value names no device; empty when it does. The one place
// that says what a value may be.
std::string valueProblem(const std::string &value)
{
    if (value.empty())
        return "no device after \"=\"";
    if (const auto space = value.find_first_of(SPACE); space != std::string::npos)
        return "\"" + trimmed(value.substr(space)) + "\" after the device";
    if (looksLikeNetAddress(value)) // rfc2217://HOST:PORT, tcp://HOST:PORT
        return netAddressProblem(value);
    if (const auto scheme = value.find("://"); scheme != std::string::npos)
        return "\"" + value + "\": no such kind of port as " + value.substr(0, scheme + 3);
    return deviceProblem(value);
}

// What a line that sets a port looks like.
std::string exampleFor(int port)
{
    return "COM" + std::to_string(port) + " = " + EXAMPLE_DEVICE;
}

// A line split at its "=": the first word before it names the port.
struct SettingLine
{
    int port = 0; // 1 to 4; 0 when the line names none of them
    bool otherPort = false; // it names a COM port outside 1 to 4
    std::string key; // the text before "=" (or the line, without one)
    std::optional<std::string> value; // the text after "="; nullopt without one
};

SettingLine splitLine(const std::string &raw)
{
    SettingLine line;
    const std::string content = trimmed(raw.substr(0, raw.find('#')));
    const auto equals = content.find('=');
    line.key = trimmed(content.substr(0, equals));
    if (equals != std::string::npos)
        line.value = trimmed(content.substr(equals + 1));
    const std::string word = line.key.substr(0, line.key.find_first_of(SPACE));
    line.port = portOfKey(word);
    line.otherPort = line.port == 0 && namesAnotherPort(word);
    return line;
}

// A port of COM1 to COM4 that text not understood mentions ("COM 2",
// "set com3", "COM1:/dev/ttyUSB0"): the line was meant for it. 0 for none.
int portMentionedIn(const std::string &text)
{
    for (size_t at = text.find_first_of("Cc"); at != std::string::npos;
         at = text.find_first_of("Cc", at + 1)) {
        const bool wordStart = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
        if (!wordStart || text.size() < at + 4 || (text[at + 1] != 'O' && text[at + 1] != 'o')
            || (text[at + 2] != 'M' && text[at + 2] != 'm'))
            continue;
        const size_t digit = text.find_first_not_of(SPACE, at + 3);
        if (digit == std::string::npos || text[digit] < '1' || text[digit] > '4')
            continue;
        if (digit + 1 == text.size() || !std::isdigit(static_cast<unsigned char>(text[digit + 1])))
            return text[digit] - '0';
    }
    return 0;
}

// The port a line sets or was meant for, whatever its value; 0 for comments
// and other lines.
int portOfLine(const std::string &text)
{
    const SettingLine line = splitLine(text);
    return line.port != 0 || line.otherPort ? line.port : portMentionedIn(line.key);
}

std::string settingLine(int port, const std::string &device)
{
    return "COM" + std::to_string(port) + " = " + device;
}

// A value the reader would take back unchanged.
std::string refusalOf(const std::string &device)
{
    if (device.find_first_of("#\n\r") != std::string::npos || trimmed(device) != device)
        return device + " cannot be written to the port map";
    return valueProblem(device);
}

std::string rewritten(const std::string &old, const PortChanges &changes)
{
    // A mark at the start stays there, before the first line it would hide.
    std::string text
        = old.starts_with(UTF8_BYTE_ORDER_MARK) ? std::string(UTF8_BYTE_ORDER_MARK) : "";
    std::map<int, bool> written;
    std::istringstream lines(withoutByteOrderMark(old));
    std::string line;
    while (std::getline(lines, line)) {
        const int port = portOfLine(line);
        const auto change = changes.find(port);
        if (change != changes.end()) {
            // Every line that sets the port says the same, so no older line wins.
            const auto hash = line.find('#');
            line = settingLine(port, change->second)
                + (hash == std::string::npos ? "" : "  " + line.substr(hash));
            written[port] = true;
        }
        text += line + "\n";
    }
    for (const auto &[port, device] : changes)
        if (!written[port])
            text += settingLine(port, device) + "\n";
    return text;
}

} // namespace

std::string savePortMap(const std::string &requested, const PortChanges &changes)
{
    for (const auto &[port, device] : changes) {
        if (port < 1 || port > 4)
            return "COM" + std::to_string(port) + " is not one of COM1 to COM4";
        if (const std::string refusal = refusalOf(device); !refusal.empty())
            return "COM" + std::to_string(port) + ": " + refusal;
    }
    // A link (a map kept with the user's other files) is followed, not replaced.
    std::error_code error;
    const auto target = std::filesystem::weakly_canonical(requested, error);
    const std::string path = error ? requested : target.string();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    makeFoldersFor(path); // for this user alone, as the settings file's
    if (!std::filesystem::is_directory(folder, error))
        return "cannot create " + folder + ": "
            + (error ? error.message() : std::string(std::strerror(errno)));

    const auto old = readRegularFile(path, PortMap::MAX_FILE_BYTES);
    if (!old && errno != ENOENT)
        return "cannot read " + path + ": " + std::strerror(errno);
    return replaceRegularFile(path, rewritten(old.value_or(std::string()), changes));
}

std::string noDeviceText(int port, const std::string &why)
{
    return why.starts_with("COM" + std::to_string(port) + ": ") ? why : "no device: " + why;
}

PortMap::PortMap()
{
    for (size_t i = 0; i < ports_.size(); ++i)
        ports_[i].device = DEFAULT_DEVICES[i];
}

void PortMap::parse(const std::string &text)
{
    std::istringstream lines(withoutByteOrderMark(text));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
        take(number, line);
}

void PortMap::take(int number, const std::string &text)
{
    const SettingLine line = splitLine(text);
    if (line.key.empty() && !line.value)
        return; // blank, or a comment
    if (line.port == 0 && !line.otherPort) {
        if (const int mentioned = portMentionedIn(line.key); mentioned != 0)
            refuse(mentioned, number, "not understood; a line reads like " + exampleFor(mentioned));
        else
            takeOtherLine(number, {});
        return;
    }
    if (line.port == 0) {
        takeOtherLine(number, line.key.substr(0, line.key.find_first_of(SPACE)));
        return;
    }
    std::string why;
    Entry &entry = ports_[static_cast<size_t>(line.port - 1)];
    const std::string name = "COM" + std::to_string(line.port);
    if (!line.value)
        why = "no \"=\" after " + name;
    else if (line.key.find_first_of(SPACE) != std::string::npos)
        why = "\"" + trimmed(line.key.substr(line.key.find_first_of(SPACE))) + "\" after " + name;
    else
        why = valueProblem(*line.value);
    if (!why.empty())
        why += "; a line reads like " + exampleFor(line.port);
    else if (entry.line != 0 && entry.whyNone.empty() && entry.device != *line.value)
        why = name + " is set again, differently from line " + std::to_string(entry.line)
            + "; keep one of the two lines";
    if (why.empty()) {
        if (entry.line == 0) // the first line wins over a default given up by another
            entry = {*line.value, {}, number};
        return;
    }
    refuse(line.port, number, why);
}

// The port loses any device: a line meant for it was not understood.
void PortMap::refuse(int port, int number, const std::string &why)
{
    Entry &entry = ports_[static_cast<size_t>(port - 1)];
    if (entry.line == 0 || entry.whyNone.empty())
        entry = {{}, why, number};
    badLines_.push_back({number, why});
    portLines_.push_back(number);
}

void PortMap::takeOtherLine(int number, const std::string &otherPort)
{
    if (otherPort.empty()) {
        badLines_.push_back(
            {number, "not understood, ignored; a line reads like " + exampleFor(1)});
        return;
    }
    if (!HAS_DEFAULTS) { // no port has a default to lose
        badLines_.push_back(
            {number, otherPort + " is none of COM1 to COM4; a line reads like " + exampleFor(1)});
        return;
    }
    const std::string why
        = otherPort + " is none of COM1 to COM4, so no port this file leaves out gets a default";
    // Which port was meant is anyone's guess: none falls back.
    if (strayLine_ == 0) {
        strayLine_ = number;
        strayWhy_ = why;
    }
    portLines_.push_back(number);
    badLines_.push_back({number, why});
}

bool PortMap::load(const std::string &path)
{
    path_ = path;
    loadError_.clear();
    tooLong_ = false;
    const auto text = readRegularFile(path, MAX_FILE_BYTES);
    if (text) {
        parse(*text);
        return true;
    }
    const int error = errno;
    // Nothing there (or no folder to hold it) is no error: the defaults stand.
    // A link that leads nowhere is there: its target was meant.
    std::error_code ignored;
    if ((error == ENOENT || error == ENOTDIR)
        && !std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored)))
        return true;
    tooLong_ = error == EFBIG;
    if (tooLong_)
        loadError_ = "longer than " + std::to_string(MAX_FILE_BYTES / 1024) + " KB";
    else if (error == EINVAL)
        loadError_ = "not a regular file";
    else if (error == ENOENT)
        loadError_ = "a link that leads nowhere";
    else
        loadError_ = systemMessage(error);
    const std::string why = "cannot read " + path + ": " + loadError_;
    for (Entry &entry : ports_)
        entry = {{}, why, 0};
    return false;
}

std::string PortMap::where(int number) const
{
    return (path_.empty() ? "" : path_ + ", ") + "line " + std::to_string(number);
}

std::string PortMap::problem() const
{
    if (tooLong_)
        return "CAN'T READ " + path_ + ": LONGER THAN " + std::to_string(MAX_FILE_BYTES / 1024)
            + " KB";
    if (!loadError_.empty())
        return "CAN'T READ " + path_;
    if (badLines_.empty())
        return {};
    // Named one by one, thousands of lines would make a box taller than any screen.
    std::string lines;
    const size_t named = std::min(badLines_.size(), NAMED_BAD_LINES);
    for (size_t i = 0; i < named; ++i)
        lines += (i == 0 ? "" : ", ") + std::to_string(badLines_[i].number);
    if (badLines_.size() > named)
        lines += " AND " + std::to_string(badLines_.size() - named) + " MORE";
    const char *noun = badLines_.size() == 1 ? "LINE " : "LINES ";
    return "CAN'T USE " + std::string(noun) + lines + " OF " + path_;
}

std::string PortMap::problemDetails() const
{
    if (!loadError_.empty())
        return "cannot read " + path_ + ": " + loadError_
            + "; no port has a device until the file can be read";
    std::string details;
    const size_t named = std::min(badLines_.size(), NAMED_BAD_LINES);
    for (size_t i = 0; i < named; ++i)
        details += (i == 0 ? "" : "\n") + where(badLines_[i].number) + ": " + badLines_[i].why;
    return details;
}

std::vector<PortMap::BadLine> PortMap::ignoredLines() const
{
    std::vector<BadLine> ignored;
    for (const BadLine &line : badLines_) {
        if (std::find(portLines_.begin(), portLines_.end(), line.number) == portLines_.end())
            ignored.push_back(line);
    }
    return ignored;
}

std::string PortMap::whyNoDevice(int16_t port) const
{
    if (port < 1 || port > 4)
        return {};
    const Entry &entry = ports_[static_cast<size_t>(port - 1)];
    if (entry.line == 0 && entry.whyNone.empty() && strayLine_ != 0)
        return where(strayLine_) + ": " + strayWhy_;
    if (entry.line == 0 && entry.whyNone.empty() && entry.device.empty())
        return unsetReason(port);
    if (entry.whyNone.empty() || entry.line == 0)
        return entry.whyNone;
    return where(entry.line) + ": " + entry.whyNone;
}

std::string PortMap::unsetReason(int16_t port) const
{
    const std::string name = "COM" + std::to_string(port);
    return name + ": has no device; give it one in PORT DEVICES... (the panel's OPTIONS menu) or "
        + "with the line \"" + exampleFor(port) + "\" in "
        + (path_.empty() ? std::string(PORT_MAP_FILE_NAME) : path_);
}

std::optional<std::string> PortMap::device(int16_t port) const
{
    if (port < 1 || port > 4 || !whyNoDevice(port).empty())
        return std::nullopt;
    return ports_[static_cast<size_t>(port - 1)].device;
}

void PortMap::setDevice(int port, const std::string &path)
{
    if (port >= 1 && port <= 4)
        ports_[static_cast<size_t>(port - 1)] = {path, {}, 0};
}

} // namespace zephra
