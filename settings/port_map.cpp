#include "settings/port_map.h"

#include "settings/regular_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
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

} // namespace

PortMap::PortMap()
    : devices_ {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}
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
        // A path the system could never open is a mistake, not a device.
        if (port == 0 || path.empty() || path.front() != '/' || path.size() >= PATH_MAX)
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
