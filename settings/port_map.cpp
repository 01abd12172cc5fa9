#include "settings/port_map.h"

#include "settings/regular_file.h"

#include <cctype>
#include <cerrno>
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
// A port's own name (COM7) or a device path (\\.\COM12).
bool isDevice(const std::string &value)
{
    const bool named = value.size() > 3 && (value[0] == 'C' || value[0] == 'c')
        && (value[1] == 'O' || value[1] == 'o') && (value[2] == 'M' || value[2] == 'm')
        && value.find_first_not_of("0123456789", 3) == std::string::npos;
    return named || value.starts_with("\\\\.\\");
}
const std::array<std::string, 4> DEFAULT_DEVICES {"COM1", "COM2", "COM3", "COM4"};
#else
bool isDevice(const std::string &value)
{
    return value.front() == '/';
}
const std::array<std::string, 4> DEFAULT_DEVICES {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                                  "/dev/ttyS3"};
#endif

} // namespace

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
    const auto text = readRegularFile(path);
    if (!text) // nothing there (or no folder to hold it) is no error: the defaults stand
        return errno == ENOENT || errno == ENOTDIR;
    parse(*text);
    return true;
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
