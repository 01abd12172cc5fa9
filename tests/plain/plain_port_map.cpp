// Which device each of COM1: to COM4: opens, on this platform.

#include "plain_check.h"
#include "plain_files.h"

#include "settings/config_paths.h"
#include "settings/port_map.h"

#include <cstdlib>
#include <filesystem>

using namespace zephra;
using namespace zephra::plain;

namespace {

#ifdef _WIN32
const std::string DEFAULTS[] {"COM1", "COM2", "COM3", "COM4"};
const std::string ANOTHER_DEVICE = "COM7";
const std::string A_DEVICE_PATH = "\\\\.\\COM12";
const std::string NOT_A_DEVICE = "/dev/ttyUSB0"; // the other platform's
#else
const std::string DEFAULTS[] {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
const std::string ANOTHER_DEVICE = "/dev/ttyUSB0";
const std::string A_DEVICE_PATH = "/dev/serial/by-id/usb-FTDI_FT232R_A5069RR4-if00-port0";
const std::string NOT_A_DEVICE = "COM7"; // the other platform's
#endif

} // namespace

PLAIN_TEST(eachPortDefaultsToItsOwnDevice)
{
    const PortMap map;
    for (int16_t port = 1; port <= 4; ++port)
        CHECK_EQ(map.device(port).value_or("none"), DEFAULTS[port - 1]);
    for (int16_t port : {0, 5, 27, -1})
        CHECK(!map.device(port).has_value());
}

PLAIN_TEST(portsConfMapsAnyPortElsewhere)
{
    PortMap map;
    map.parse("# bench\n"
              "COM1 = "
              + ANOTHER_DEVICE
              + "\r\n"
                "\n"
                "  com3:\t=\t"
              + A_DEVICE_PATH + "   # the adapter\n");
    CHECK_EQ(map.device(1).value_or("none"), ANOTHER_DEVICE);
    CHECK_EQ(map.device(2).value_or("none"), DEFAULTS[1]);
    CHECK_EQ(map.device(3).value_or("none"), A_DEVICE_PATH);
    CHECK(map.badLines().empty());
}

PLAIN_TEST(linesNotUnderstoodAreSkippedAndNumbered)
{
    PortMap map;
    map.parse("COM1 = " + NOT_A_DEVICE + "\n" // 1: the other platform's device
              + "COM5 = " + ANOTHER_DEVICE + "\n" // 2: no such port
              + "COM2 " + ANOTHER_DEVICE + "\n" // 3: no "="
              + "COM2 =\n" // 4: no device
              + "COM2 = " + ANOTHER_DEVICE + "\n" // 5: fine
              + "= " + ANOTHER_DEVICE + "\n"); // 6: no port
    CHECK_EQ(map.device(1).value_or("none"), DEFAULTS[0]);
    CHECK_EQ(map.device(2).value_or("none"), ANOTHER_DEVICE);
    CHECK(map.badLines() == std::vector<int>({1, 2, 3, 4, 6}));
}

PLAIN_TEST(portsConfIsReadFromTheFileWhenThere)
{
    TempFolder folder;
    PortMap missing;
    CHECK(missing.load(folder / "ports.conf"));
    CHECK_EQ(missing.device(1).value_or("none"), DEFAULTS[0]);

    writeBytes(folder / "ports.conf", "COM4 = " + ANOTHER_DEVICE + "\r\n");
    PortMap read;
    CHECK(read.load(folder / "ports.conf"));
    CHECK_EQ(read.device(4).value_or("none"), ANOTHER_DEVICE);

    std::filesystem::create_directories(nativePath(folder / "folder.conf"));
    PortMap refused;
    CHECK(!refused.load(folder / "folder.conf"));
    CHECK_EQ(refused.device(4).value_or("none"), DEFAULTS[3]);
}

PLAIN_TEST(aSavedMapKeepsTheOtherLinesAndReadsBack)
{
    TempFolder folder;
    const std::string file = folder / "zephra/ports.conf";
    CHECK_EQ(savePortMap(file, {{2, ANOTHER_DEVICE}}), ""); // the folder is made
    CHECK_EQ(readBytes(file), "COM2 = " + ANOTHER_DEVICE + "\n");

    const std::string handWritten = "# bench\nCOM1 = " + A_DEVICE_PATH + "  # adapter\nCOM9 = x\n";
    writeBytes(file, handWritten);
    CHECK_EQ(savePortMap(file, {{1, ANOTHER_DEVICE}, {3, A_DEVICE_PATH}}), "");
    CHECK_EQ(readBytes(file),
             "# bench\nCOM1 = " + ANOTHER_DEVICE + "  # adapter\nCOM9 = x\nCOM3 = " + A_DEVICE_PATH
                 + "\n");
    PortMap read;
    CHECK(read.load(file));
    CHECK_EQ(read.device(1).value_or("none"), ANOTHER_DEVICE);
    CHECK_EQ(read.device(3).value_or("none"), A_DEVICE_PATH);

    // A value the map could not take back is refused, and the file stays.
    const std::string before = readBytes(file);
    for (const std::string &device : {NOT_A_DEVICE, std::string(), ANOTHER_DEVICE + " # x"}) {
        Row row(device);
        CHECK(!savePortMap(file, {{2, device}}).empty());
        CHECK_EQ(readBytes(file), before);
    }
}

#ifndef _WIN32
// The panel and zephra-send read the same folder.
PLAIN_TEST(theConfigurationFolderFollowsTheXdgRule)
{
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char *before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    const struct
    {
        const char *xdgConfigHome; // nullptr: unset
        std::string folder;
    } rows[] = {
        {"/srv/conf", "/srv/conf/zephra"},
        {nullptr, home + "/.config/zephra"},
        {"", home + "/.config/zephra"},
        {"relative/conf", home + "/.config/zephra"}, // not absolute: ignored
    };
    for (const auto &row : rows) {
        Row named(row.xdgConfigHome ? row.xdgConfigHome : "unset");
        if (row.xdgConfigHome)
            ::setenv("XDG_CONFIG_HOME", row.xdgConfigHome, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        const std::string folder = defaultConfigDir();
        if (before)
            ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        CHECK_EQ(folder, row.folder);
    }
}
#else
PLAIN_TEST(theConfigurationFolderIsTheRoamingApplicationDataFolders)
{
    const char *appData = std::getenv("APPDATA");
    CHECK(appData != nullptr);
    CHECK_EQ(defaultConfigDir(), std::string(appData) + "\\zephra");
}
#endif
