#include "settings/port_map.h"

#include "settings/regular_file.h"

#include "link/net_address.h"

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

#ifdef _WIN32
const char *const NOT_A_DEVICE = " is not a port name";
// A port's own name (COM7) or a device path (\\.\COM12).
bool isLocalDevice(const std::string &value)
{
    const bool named = value.size() > 3 && (value[0] == 'C' || value[0] == 'c')
        && (value[1] == 'O' || value[1] == 'o') && (value[2] == 'M' || value[2] == 'm')
        && value.find_first_not_of("0123456789", 3) == std::string::npos;
    return named || value.starts_with("\\\\.\\");
}
const std::array<std::string, 4> DEFAULT_DEVICES {"COM1", "COM2", "COM3", "COM4"};
#else
const char *const NOT_A_DEVICE = " is not an absolute path";
// An absolute path the system could open: a longer one is a mistake.
bool isLocalDevice(const std::string &value)
{
    return value.front() == '/' && value.size() < PATH_MAX;
}
const std::array<std::string, 4> DEFAULT_DEVICES {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                                  "/dev/ttyS3"};
#endif

// A local device, or a well-formed network port (rfc2217:// or tcp://).
bool isDevice(const std::string &value)
{
    if (looksLikeNetAddress(value))
        return parseNetAddress(value).has_value();
    return isLocalDevice(value);
}

// The port a line sets, whatever its value; 0 for comments and other lines.
int portOfLine(const std::string &line)
{
    const std::string content = line.substr(0, line.find('#'));
    const auto equals = content.find('=');
    return equals == std::string::npos ? 0 : portOfKey(trimmed(content.substr(0, equals)));
}

std::string settingLine(int port, const std::string &device)
{
    return "COM" + std::to_string(port) + " = " + device;
}

// A value the reader would take back unchanged.
std::string refusalOf(const std::string &device)
{
    if (device.empty())
        return "no device given";
    if (looksLikeNetAddress(device) && !parseNetAddress(device))
        return netAddressProblem(device);
    if (!isDevice(device))
        return device + NOT_A_DEVICE;
    if (device.find_first_of("#\n\r") != std::string::npos || trimmed(device) != device)
        return device + " cannot be written to the port map";
    return {};
}

std::string rewritten(const std::string &old, const PortChanges &changes)
{
    std::string text;
    std::map<int, bool> written;
    std::istringstream lines(old);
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
    std::filesystem::create_directories(folder, error);
    if (error)
        return "cannot create " + folder + ": " + error.message();

    const auto old = readRegularFile(path, PortMap::MAX_FILE_BYTES);
    if (!old && errno != ENOENT)
        return "cannot read " + path + ": " + std::strerror(errno);
    return replaceRegularFile(path, rewritten(old.value_or(std::string()), changes));
}

PortMap::PortMap()
    : devices_(DEFAULT_DEVICES)
{ }

void PortMap::parse(const std::string &text)
{
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = trimmed(line);
        if (line.empty())
            continue;
        const auto equals = line.find('=');
        const int port
            = equals == std::string::npos ? 0 : portOfKey(trimmed(line.substr(0, equals)));
        const std::string path
            = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
        if (port == 0 || path.empty() || !isDevice(path))
            badLines_.push_back(number);
        else
            setDevice(port, path);
    }
}

bool PortMap::load(const std::string &path)
{
    loadError_ = 0;
    const auto text = readRegularFile(path, MAX_FILE_BYTES);
    if (!text) { // nothing there (or no folder to hold it) is no error: the defaults stand
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        loadError_ = errno;
        return false;
    }
    parse(*text);
    return true;
}

std::string PortMap::problem(const std::string &path) const
{
    if (loadError_ == EFBIG)
        return "CAN'T READ " + path + ": LONGER THAN " + std::to_string(MAX_FILE_BYTES / 1024)
            + " KB";
    if (loadError_ != 0)
        return "CAN'T READ " + path;
    if (badLines_.empty())
        return {};
    // Named one by one, thousands of lines would make a box taller than any screen.
    std::string lines;
    const size_t named = std::min(badLines_.size(), NAMED_BAD_LINES);
    for (size_t i = 0; i < named; ++i)
        lines += (i == 0 ? "" : ", ") + std::to_string(badLines_[i]);
    if (badLines_.size() > named)
        lines += " AND " + std::to_string(badLines_.size() - named) + " MORE";
    const char *noun = badLines_.size() == 1 ? "LINE " : "LINES ";
    return "IGNORED " + std::string(noun) + lines + " OF " + path;
}

std::optional<std::string> PortMap::device(int16_t port) const
{
    if (port < 1 || port > 4)
        return std::nullopt;
    return devices_[port - 1];
}

void PortMap::setDevice(int port, const std::string &path)
{
    if (port >= 1 && port <= 4)
        devices_[port - 1] = path;
}

} // namespace zephra
