/*
 * Tells whether an open descriptor is a console of the system, by comparing device numbers rather
 * than names, so another name for the same device is recognised too. The names come from the
 * console list; each is turned into a number through sysfs or, failing that, through its node in
 * /dev.
 */
#include "link/system_console_posix.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef __linux__
#    include <sys/sysmacros.h>
#endif

namespace zephra {
namespace {

// The device number sysfs gives in a "dev" file: "4:64".
std::optional<dev_t> numberInSysfs(const std::filesystem::path &file)
{
    std::ifstream in(file);
    unsigned int major = 0;
    unsigned int minor = 0;
    char colon = 0;
    // "4:64" reads as 4, the colon and 64; an absent file fails the first read.
    if (!(in >> major >> colon >> minor) || colon != ':')
        return std::nullopt;
    return makedev(major, minor);
}

std::optional<dev_t> numberOfConsole(const std::filesystem::path &classFolder,
                                     const std::string &name)
{
    if (const auto number = numberInSysfs(classFolder / name / "dev"))
        return number;
    struct stat node
    {
    };
    if (::stat(("/dev/" + name).c_str(), &node) == 0 && S_ISCHR(node.st_mode))
        return node.st_rdev;
    return std::nullopt;
}

#ifdef __linux__
constexpr unsigned int CONSOLE_MAJOR = 5; // /dev/console is 5:1
constexpr unsigned int CONSOLE_MINOR = 1;
constexpr unsigned int VIRTUAL_CONSOLE_MAJOR = 4; // tty0 to tty63
constexpr unsigned int VIRTUAL_CONSOLES = 64;

bool isVirtualConsole(dev_t number)
{
    // The limit matters because serial ports share major 4: 4:63 is a virtual console, 4:64 the
    // first serial port.
    return major(number) == VIRTUAL_CONSOLE_MAJOR && minor(number) < VIRTUAL_CONSOLES;
}
#endif

} // namespace

bool isSystemConsole(int fd, const std::string &consoleList)
{
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode))
        return false;
#ifdef __linux__
    if (major(opened.st_rdev) == CONSOLE_MAJOR && minor(opened.st_rdev) == CONSOLE_MINOR)
        return true;
#endif
    std::ifstream list(consoleList);
    // Two levels up: a list at X/console/active gives X, where each console has its own folder.
    const std::filesystem::path classFolder
        = std::filesystem::path(consoleList).parent_path().parent_path();
    for (std::string name; list >> name;) {
        if (name.find("..") != std::string::npos)
            continue; // a name, never a way out of the folders
#ifdef __linux__
        // tty0 stands for whichever virtual console is in front, so all of them count.
        if (name == "tty0" && isVirtualConsole(opened.st_rdev))
            return true;
#endif
        // A name without a number gives an empty optional, which equals no device.
        if (numberOfConsole(classFolder, name) == opened.st_rdev)
            return true;
    }
    return false;
}

} // namespace zephra
