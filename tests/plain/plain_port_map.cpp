// Which device each of COM1: to COM4: opens, on this platform.

#include "plain_check.h"
#include "plain_files.h"

#include "settings/config_paths.h"
#include "settings/port_map.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace zephra;
using namespace zephra::plain;

namespace {

// What a port the file does not mention opens: on Windows the port of its
// own name, elsewhere nothing ("none").
#ifdef _WIN32
const std::string DEFAULTS[] {"COM1", "COM2", "COM3", "COM4"};
// Differs from all four defaults, so a test can tell a mapped port from one left alone.
const std::string ANOTHER_DEVICE = "COM7";
// The Windows device namespace form of a port, which reads \\.\COM12 once the escapes are
// resolved.
const std::string A_DEVICE_PATH = "\\\\.\\COM12";
// Refused by its form alone; no test needs the device to exist or be missing.
const std::string NOT_A_DEVICE = "/dev/ttyUSB0"; // the other platform's
#else
// "none" is this test's word for an empty optional, used with value_or() so that both platforms
// can share the comparisons.
const std::string DEFAULTS[] {"none", "none", "none", "none"};
const std::string ANOTHER_DEVICE = "/dev/ttyUSB0";
const std::string A_DEVICE_PATH = "/dev/serial/by-id/usb-FTDI_FT232R_A5069RR4-if00-port0";
const std::string NOT_A_DEVICE = "COM7"; // the other platform's
#endif

} // namespace

// A map that has neither parsed nor loaded anything still answers for the four ports.
PLAIN_TEST(aPortNobodyNamedHasItsDefault)
{
    const PortMap map;
    for (int16_t port = 1; port <= 4; ++port) {
        CHECK_EQ(map.device(port).value_or("none"), DEFAULTS[port - 1]);
        const std::string name = "COM" + std::to_string(port);
        // No guess: the reason says how to give the port a device.
        if (DEFAULTS[port - 1] == "none")
            CHECK_EQ(map.whyNoDevice(port),
                     name
                         + ": has no device; give it one in PORT DEVICES... (the panel's OPTIONS "
                           "menu) or with the line \""
                         + name + " = " + ANOTHER_DEVICE + "\" in ports.conf");
    }
    // Just outside the range on both sides, and further off: no device, rather than a default.
    for (int16_t port : {0, 5, 27, -1})
        CHECK(!map.device(port).has_value());
}

// The reason of a port nobody named names the file the line goes in.
PLAIN_TEST(aPortNobodyNamedNamesTheFileToNameItIn)
{
    // The file names COM2 alone, so COM1 stays a port nobody named although a file was loaded.
    TempFolder folder;
    PortMap map;
    writeBytes(folder / "ports.conf", "COM2 = " + ANOTHER_DEVICE + "\n");
    CHECK(map.load(folder / "ports.conf"));
    // On Windows COM1 has its default and so no reason to give.
    if (DEFAULTS[0] == "none")
        CHECK(map.whyNoDevice(1).ends_with(" in " + std::string(folder / "ports.conf")));
    // A port with a device has an empty reason.
    CHECK(map.whyNoDevice(2).empty());
}

// The syntax is lenient about form: comments, blank lines, both line ends, spaces and tabs, small
// letters, and a colon after the port's name.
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
    // Mentioning COM1 and COM3 leaves COM2 at its default.
    CHECK_EQ(map.device(2).value_or("none"), DEFAULTS[1]);
    CHECK_EQ(map.device(3).value_or("none"), A_DEVICE_PATH);
    CHECK(map.badLines().empty());
}

// A line that names a port but cannot be read leaves that port with no
// device, never with its default: the default is another device.
PLAIN_TEST(aPortWhoseLineIsNotUnderstoodHasNoDevice)
{
    struct Case
    {
        const char *name;
        std::string text;
        int line; // the line the reason names
        std::string why; // part of the reason
        // False where the line names a port that does not exist: it could have been meant for any
        // of the four, so on Windows the others lose their defaults too.
        bool othersKeepDefaults;
    };
    // A good COM2 line that must keep working beside the bad one. Placed first it pushes the COM1
    // line to number 2, which the expected line numbers take into account.
    const std::string second = "COM2 = " + A_DEVICE_PATH + "\n"; // a good line beside
    // A later good line does not repair an earlier bad one, nor does an earlier good line survive
    // a later conflicting one: in both cases it is unclear which device was meant, and COM1 gets
    // none. Lines that are not understood but still resemble COM1, such as "COM 1 =" or "set COM1
    // =", count against COM1 as well.
    const Case cases[] {
        {"the other platform's device", second + "COM1 = " + NOT_A_DEVICE + "\n", 2,
         "\"" + NOT_A_DEVICE + "\" is not", true},
        {"a relative path", "COM1 = dev/ttyUSB0\n" + second, 1, "\"dev/ttyUSB0\" is not", true},
        {"a bare name", "com1: = ttyUSB0\n", 1, "\"ttyUSB0\" is not", true},
        {"an unknown scheme", "COM1 = ftp://x:1\n", 1, "no such kind of port as ftp://", true},
        {"a network address with no port", second + "COM1 = rfc2217://nport\n", 2,
         "rfc2217://nport: no :PORT after the host", true},
        {"an IPv6 address out of brackets", "COM1 = tcp://::1:4001\n", 1, "in brackets", true},
        {"no \"=\"", "COM1 " + ANOTHER_DEVICE + "\n", 1, "no \"=\" after COM1", true},
        {"no device", "# bench\nCOM1 =   # to do\n", 2, "no device after \"=\"", true},
        {"trailing junk", "COM1 = " + ANOTHER_DEVICE + " 9600\n", 1, "\"9600\" after the device",
         true},
        {"junk before the \"=\"", "COM1 port = " + ANOTHER_DEVICE + "\n", 1, "\"port\" after COM1",
         true},
        {"a duplicate line", "COM1 = " + ANOTHER_DEVICE + "\n" + second + "COM1 = " + A_DEVICE_PATH,
         3, "COM1 is set again, differently from line 1", true},
        {"a bad line, then a good one", "COM1 = ttyUSB0\nCOM1 = " + ANOTHER_DEVICE + "\n", 1,
         "\"ttyUSB0\" is not", true},
        {"a byte-order mark inside the file",
         second
             + "\xEF\xBB\xBF"
               "COM1 = "
             + ANOTHER_DEVICE,
         2, "not understood; a line reads like COM1 = ", true},
        {"a space inside the port's name", "COM 1 = " + ANOTHER_DEVICE + "\n", 1, "not understood",
         true},
        {"no \"=\" and no space", "com1:" + ANOTHER_DEVICE + "\n", 1, "not understood", true},
        {"a good line, then one meant for it",
         "COM1 = " + ANOTHER_DEVICE + "\nset COM1 = " + A_DEVICE_PATH + "\n", 2, "not understood",
         true},
        {"a port number out of range", "COM5 = " + ANOTHER_DEVICE + "\n", 1,
         "COM5 is none of COM1 to COM4", false},
        {"COM0 after the good line", second + "COM0: = " + ANOTHER_DEVICE + "\n", 2,
         "COM0: is none of COM1 to COM4", false},
    };
    for (const Case &c : cases) {
        Row row(c.name);
        PortMap map;
        map.parse(c.text);
        CHECK(!map.device(1).has_value());
        const std::string why = map.whyNoDevice(1);
        // Reached for the COM5 and COM0 rows where ports have no default. On Windows the same rows
        // take the other branch, since there COM1 has lost its default through that line and the
        // reason must say so.
        if (!c.othersKeepDefaults && DEFAULTS[0] == "none") {
            // No default to lose: the stray line is one not understood, and
            // COM1: is a port nobody named.
            CHECK(why.starts_with("COM1: has no device; "));
            CHECK_EQ(map.ignoredLines().size(), size_t(1));
            CHECK_EQ(map.ignoredLines().front().number, c.line);
            CHECK(map.ignoredLines().front().why.find(c.why) != std::string::npos);
        } else {
            CHECK(why.starts_with("line " + std::to_string(c.line) + ": "));
            CHECK(why.find(c.why) != std::string::npos);
        }
        // Holds for both branches: a line that cannot be used is reported, whether or not it is
        // tied to a port.
        CHECK(!map.badLines().empty());
        // True if the good COM2 line stands at the start of the text or after a line break, that
        // is, if the row contains it as a line of its own.
        if (c.text.starts_with(second) || c.text.find("\n" + second) != std::string::npos)
            CHECK_EQ(map.device(2).value_or("none"), A_DEVICE_PATH);
        // COM3 is mentioned in none of the rows, so it shows what happens to a port nobody named:
        // a device if the default is kept and the platform has one.
        CHECK_EQ(map.device(3).has_value(), c.othersKeepDefaults && DEFAULTS[2] != "none");
        if (c.othersKeepDefaults)
            CHECK_EQ(map.device(3).value_or("none"), DEFAULTS[2]);
    }
}

// A byte-order mark, as Notepad saves it, is no part of the first line.
PLAIN_TEST(aByteOrderMarkAtTheStartIsSkipped)
{
    // Without the skipping, the first line would begin with three stray bytes and COM1 would be
    // left with no device, as in the case of a mark inside the file.
    PortMap map;
    map.parse("\xEF\xBB\xBF"
              "COM1 = "
              + ANOTHER_DEVICE + "\n");
    CHECK_EQ(map.device(1).value_or("none"), ANOTHER_DEVICE);
    CHECK(map.badLines().empty());

    // Saving must find the COM1 line behind the mark and replace it there. The mark stays at the
    // start of the file and the new COM2 line goes to the end.
    TempFolder folder;
    const std::string file = folder / "ports.conf";
    writeBytes(file,
               "\xEF\xBB\xBF"
               "COM1 = "
                   + ANOTHER_DEVICE + "\n");
    CHECK_EQ(savePortMap(file, {{1, A_DEVICE_PATH}, {2, ANOTHER_DEVICE}}), "");
    CHECK_EQ(readBytes(file),
             "\xEF\xBB\xBF"
             "COM1 = "
                 + A_DEVICE_PATH + "\nCOM2 = " + ANOTHER_DEVICE + "\n");
}

// PORT DEVICES... puts its device where a line meant for the port stood.
PLAIN_TEST(aSavedDeviceReplacesALineMeantForItsPort)
{
    // "COM 1" is not understood, yet it is recognised as meant for COM1.
    TempFolder folder;
    const std::string file = folder / "ports.conf";
    writeBytes(file, "# bench\nCOM 1 = x\n");
    // Were the new line merely added below, the old one would still stand above it, and a bad line
    // followed by a good one leaves the port with no device. Saving would then have no effect.
    CHECK_EQ(savePortMap(file, {{1, ANOTHER_DEVICE}}), "");
    CHECK_EQ(readBytes(file), "# bench\nCOM1 = " + ANOTHER_DEVICE + "\n");
    PortMap read;
    CHECK(read.load(file));
    CHECK_EQ(read.device(1).value_or("none"), ANOTHER_DEVICE);
}

// These lines concern no port, so they cost no port its device; they are just counted and
// reported.
PLAIN_TEST(linesThatNameNoPortAreIgnoredAndNumbered)
{
    PortMap map;
    // Setting COM2 twice to the same device is no conflict, unlike the duplicate with another
    // device in the test of lines not understood.
    map.parse("speed = 9600\n" // 1: no such key
              "COM2 = "
              + ANOTHER_DEVICE + "\n" // 2: fine
              + "COM2 = " + ANOTHER_DEVICE + "\n" // 3: the same again, fine
              + "= " + ANOTHER_DEVICE + "\n" // 4: no port
              + "nonsense\n"); // 5
    CHECK_EQ(map.device(1).value_or("none"), DEFAULTS[0]);
    CHECK_EQ(map.device(2).value_or("none"), ANOTHER_DEVICE);
    CHECK_EQ(map.badLines().size(), size_t(3));
    // Ignored lines are the bad lines tied to no port; here that is true of all three, so the
    // lists are equal.
    CHECK(map.ignoredLines() == map.badLines());
    std::vector<int> numbers;
    for (const PortMap::BadLine &line : map.badLines())
        numbers.push_back(line.number);
    CHECK(numbers == std::vector<int>({1, 4, 5}));
    // The text stops after "OF " because parse() was given no path to name.
    CHECK_EQ(map.problem(), "CAN'T USE LINES 1, 4, 5 OF ");
}

// load() returns true unless a file is there that cannot be read; what its lines say does not
// change that.
PLAIN_TEST(portsConfIsReadFromTheFileWhenThere)
{
    TempFolder folder;
    // No file yet: the defaults apply, and there is nothing to report to the user.
    PortMap missing;
    CHECK(missing.load(folder / "ports.conf"));
    CHECK_EQ(missing.device(1).value_or("none"), DEFAULTS[0]);
    CHECK(missing.problem().empty());

    writeBytes(folder / "ports.conf", "COM4 = " + ANOTHER_DEVICE + "\r\n");
    PortMap read;
    CHECK(read.load(folder / "ports.conf"));
    CHECK_EQ(read.device(4).value_or("none"), ANOTHER_DEVICE);
    CHECK_EQ(read.device(1).value_or("none"), DEFAULTS[0]);

    writeBytes(folder / "bad.conf", "COM1 = " + NOT_A_DEVICE + "\n");
    PortMap bad;
    // The file could be read, so this succeeds although its line is unusable; the fault shows at
    // the port instead.
    CHECK(bad.load(folder / "bad.conf"));
    CHECK_EQ(bad.whyNoDevice(1).substr(0, (folder / "bad.conf, line 1: ").size()),
             folder / "bad.conf, line 1: ");
}

// A ports.conf that is there but cannot be read is no reason to guess: no
// port has a device, each with the reason. Only a missing file means the
// defaults.
PLAIN_TEST(aPortsConfThatCannotBeReadLeavesNoPortADevice)
{
    TempFolder folder;
    // Each case is a different obstacle, prepared in the same folder before the loop runs.
    struct Case
    {
        const char *name;
        std::string file;
        std::string why;
    };
    std::vector<Case> cases;
    std::filesystem::create_directories(nativePath(folder / "folder.conf"));
#ifdef _WIN32
    // Windows refuses to open a folder as a file before anything can look.
    cases.push_back({"a folder", "folder.conf", "permission denied"});
#else
    cases.push_back({"a folder", "folder.conf", "not a regular file"});
#endif
    // The first line is valid and the filler brings the file over the limit by just that line's
    // length. The valid line must not be used either: a file too long is refused whole.
    writeBytes(folder / "long.conf",
               "COM1 = " + ANOTHER_DEVICE + "\n" + std::string(PortMap::MAX_FILE_BYTES, '#'));
    cases.push_back({"over 64 KB", "long.conf", "longer than 64 KB"});
#ifndef _WIN32
    // The target is relative to the link's own folder, so the link points at itself and following
    // it does not end.
    std::filesystem::create_symlink("loop.conf", nativePath(folder / "loop.conf"));
    cases.push_back({"a link to itself", "loop.conf", "too many levels of symbolic links"});
    // Opening this fails just like opening a missing file, but the link itself is there. Someone
    // meant a file to be used, so it must not pass for the missing file that means the defaults.
    std::filesystem::create_symlink("nowhere.conf", nativePath(folder / "dangling.conf"));
    cases.push_back({"a link that leads nowhere", "dangling.conf", "a link that leads nowhere"});
#endif
    for (const Case &c : cases) {
        Row row(c.name);
        const std::string path = folder / c.file;
        PortMap map;
        CHECK(!map.load(path));
        for (int16_t port = 1; port <= 4; ++port) {
            // This includes the Windows defaults: the unread file might have sent the port
            // elsewhere.
            CHECK(!map.device(port).has_value());
            CHECK_EQ(map.whyNoDevice(port), "cannot read " + path + ": " + c.why);
        }
        // The short text names the file, and the details carry the cause.
        CHECK(map.problem().starts_with("CAN'T READ " + path));
        CHECK(map.problemDetails().find(c.why) != std::string::npos);
    }
}

// Saving edits the file rather than writing it anew, so what the user wrote around the changed
// lines stays.
PLAIN_TEST(aSavedMapKeepsTheOtherLinesAndReadsBack)
{
    TempFolder folder;
    const std::string file = folder / "zephra/ports.conf";
    // An empty text from savePortMap() means success.
    CHECK_EQ(savePortMap(file, {{2, ANOTHER_DEVICE}}), ""); // the folder is made
    CHECK_EQ(readBytes(file), "COM2 = " + ANOTHER_DEVICE + "\n");

    // A comment, a remark behind a device, and a line for a port that does not exist: none of them
    // is the program's to change.
    const std::string handWritten = "# bench\nCOM1 = " + A_DEVICE_PATH + "  # adapter\nCOM9 = x\n";
    writeBytes(file, handWritten);
    // COM1 has a line, so its device is exchanged in place and the remark behind it is kept. COM3
    // has none and is added at the end.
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
    // The last value would be written without trouble but read back cut off at the "#", as a
    // comment begins there.
    for (const std::string &device : {NOT_A_DEVICE, std::string(), ANOTHER_DEVICE + " # x"}) {
        Row row(device);
        CHECK(!savePortMap(file, {{2, device}}).empty());
        // The check comes before the writing, so a refusal leaves the file byte for byte as it
        // was.
        CHECK_EQ(readBytes(file), before);
    }
}

#ifndef _WIN32
// The panel and zephra-send read the same folder.
PLAIN_TEST(theConfigurationFolderFollowsTheXdgRule)
{
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char *before = std::getenv("XDG_CONFIG_HOME");
    // A copy, because the pointer from getenv() may no longer be valid once the loop changes the
    // variable. After that, "before" serves just to tell set from unset.
    const std::string saved = before ? before : "";
    const struct
    {
        // Unset and empty are separate rows, as getenv() gives a null pointer for one and an empty
        // string for the other; both must lead to the default below HOME.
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
        // The result is fetched first and the variable put back before the check, so a mismatch
        // cannot leave the changed environment to the tests that follow.
        const std::string folder = defaultConfigDir();
        if (before)
            ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        CHECK_EQ(folder, row.folder);
    }
}
#else
// APPDATA is the roaming folder that Windows sets for the user, and the program adds its own
// folder directly below it.
PLAIN_TEST(theConfigurationFolderIsTheRoamingApplicationDataFolders)
{
    const char *appData = std::getenv("APPDATA");
    CHECK(appData != nullptr);
    CHECK_EQ(defaultConfigDir(), std::string(appData) + "\\zephra");
}
#endif
