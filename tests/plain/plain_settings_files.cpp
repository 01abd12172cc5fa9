// The settings file and the reader of regular files, on real files.

#include "plain_check.h"
#include "plain_files.h"

#include "settings/regular_file.h"
#include "settings/settings_file.h"

#include <cerrno>
#include <filesystem>

#ifndef _WIN32
#    include <sys/stat.h>
#    include <unistd.h>
#endif

using namespace zephra;
using namespace zephra::plain;

namespace {

// A path that names a device, never a regular file.
#ifdef _WIN32
const std::string A_DEVICE = "\\\\.\\NUL";
#else
const std::string A_DEVICE = "/dev/null";
#endif

#ifndef _WIN32
// Gives the permission bits without the file type. A path that can't be examined yields 07777,
// which matches no mode expected below, so a missing file fails the comparison.
mode_t modeOf(const std::string &path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t {07777};
}
#endif

} // namespace

// The file is two 16-bit numbers, port then beep, each with its low byte first. 258 is 0x0102 and
// is stored as 02 01; -32768 is 0x8000 and is stored as 00 80. Neither value is narrowed to a
// sensible range on the way out or back.
PLAIN_TEST(settingsAreStoredLittleEndianAndReadBack)
{
    struct Case
    {
        int16_t port, beep;
        std::string bytes;
    };
    // The bytes are listed one by one because a string built from a plain literal would end at its
    // first zero byte.
    const Case cases[] {
        {1, 1, {'\x01', '\x00', '\x01', '\x00'}},
        {4, 0, {'\x04', '\x00', '\x00', '\x00'}},
        {-1, 258, {'\xff', '\xff', '\x02', '\x01'}},
        {0, -32768, {'\x00', '\x00', '\x00', '\x80'}},
    };
    for (const Case &c : cases) {
        Row row(std::to_string(c.port) + "/" + std::to_string(c.beep));
        TempFolder folder;
        const std::string file = folder / "ZEPHRA.SET";
        CHECK(writeSettingsFile(file, c.port, c.beep));
        CHECK_EQ(readBytes(file), c.bytes);
        const StoredSettings stored = readSettingsFile(file);
        CHECK_EQ(stored.port, c.port);
        CHECK_EQ(stored.beep, c.beep);
    }
}

// Only the beep's two bytes change: the port 3 already in the file survives a save that names
// none.
PLAIN_TEST(withoutAPortTheStoredOneIsKept)
{
    TempFolder folder;
    const std::string file = folder / "ZEPHRA.SET";
    writeBytes(file, {'\x03', '\x00', '\x00', '\x00'});
    CHECK(writeSettingsFile(file, std::nullopt, 1));
    CHECK_EQ(readBytes(file), std::string({'\x03', '\x00', '\x01', '\x00'}));
}

PLAIN_TEST(withoutAPortAFileTooShortForOneGetsTheZeroItLoadedAs)
{
    // The stray byte must not join the zero after it into a port nobody chose.
    for (const std::string &before : {std::string(), std::string(1, '\x03')}) {
        Row row(std::to_string(before.size()) + " bytes");
        TempFolder folder;
        const std::string file = folder / "ZEPHRA.SET";
        // With nothing to write beforehand the file is absent, not empty, so the first round also
        // covers a save that has to create it.
        if (!before.empty())
            writeBytes(file, before);
        CHECK(writeSettingsFile(file, std::nullopt, 1));
        CHECK_EQ(readBytes(file), std::string({'\x00', '\x00', '\x01', '\x00'}));
        CHECK_EQ(readSettingsFile(file).port, 0);
    }
}

// The save overwrites the first four bytes in place and does not cut the file there: "abcd" gives
// way to the two numbers and "ef" with its line end stays.
PLAIN_TEST(aWriteLeavesLaterBytesAsTheyWere)
{
    TempFolder folder;
    const std::string file = folder / "ZEPHRA.SET";
    writeBytes(file, "abcdef\r\n");
    CHECK(writeSettingsFile(file, 2, 0));
    CHECK_EQ(readBytes(file), std::string({'\x02', '\x00', '\x00', '\x00', 'e', 'f', '\r', '\n'}));
}

PLAIN_TEST(aFieldTheFileHoldsOnlyInPartReadsAsZero)
{
    const std::string whole {'\x02', '\x00', '\x01', '\x00', '\x09'};
    // Both tables are indexed by the file's length. The port needs two bytes and the beep all
    // four: at three bytes the beep's low byte 01 is there, yet the beep reads as 0. A fifth byte
    // changes nothing.
    const int16_t ports[] {0, 0, 2, 2, 2, 2};
    const int16_t beeps[] {0, 0, 0, 0, 1, 1};
    for (size_t size = 0; size <= 5; ++size) {
        Row row(std::to_string(size) + " bytes");
        TempFolder folder;
        const std::string file = folder / "ZEPHRA.SET";
        writeBytes(file, whole.substr(0, size));
        const StoredSettings stored = readSettingsFile(file);
        CHECK_EQ(stored.port, ports[size]);
        CHECK_EQ(stored.beep, beeps[size]);
        CHECK_EQ(readBytes(file), whole.substr(0, size)); // reading never changes the file
    }
}

PLAIN_TEST(nothingIsMadeOnReadingOnlyOnTheFirstSave)
{
    TempFolder folder;
    const std::string file = folder / "config/zephra/ZEPHRA.SET";
    const StoredSettings stored = readSettingsFile(file);
    CHECK_EQ(stored.port, 0);
    CHECK_EQ(stored.beep, 0);
    // Checked between the read and the save, since the save then makes both folder levels.
    CHECK(!std::filesystem::exists(nativePath(folder / "config")));
    CHECK(writeSettingsFile(file, 2, 1));
    CHECK_EQ(readBytes(file), std::string({'\x02', '\x00', '\x01', '\x00'}));
}

#ifndef _WIN32
// New folders are this user's alone, new files get what the umask leaves of
// read and write for all, and a file that was there keeps its mode.
PLAIN_TEST(newFoldersAndFilesFollowTheUmask)
{
    // The mask belongs to the whole process and can be read only by setting it, so the old one is
    // kept here and put back after the loop. The 022 itself doesn't matter, as each round sets its
    // own.
    const mode_t before = ::umask(022);
    for (const mode_t mask : {0077, 0022, 0027, 0002, 0000}) {
        // The row's name shows the mask in decimal: 0027 appears as 23.
        Row row("umask " + std::to_string(mask));
        ::umask(mask);
        TempFolder folder;
        const std::string config = folder / "config";
        const std::string settings = config + "/zephra/ZEPHRA.SET";
        const std::string ports = config + "/zephra/ports.conf";
        // This save has to come first: it makes the folders, which replaceRegularFile does not do
        // for itself.
        CHECK(writeSettingsFile(settings, 1, 0));
        CHECK_EQ(replaceRegularFile(ports, "COM1 = /dev/ttyUSB0\n"), std::string());
        CHECK_EQ(modeOf(config), mode_t {0700});
        CHECK_EQ(modeOf(config + "/zephra"), mode_t {0700});
        // With mask 0027, for example, 0666 leaves 0640.
        CHECK_EQ(modeOf(settings), mode_t(0666 & ~mask));
        CHECK_EQ(modeOf(ports), mode_t(0666 & ~mask));

        // 0640 differs from what a new file would get under every mask here but 0027, so a
        // replacement that took a fresh mode would show in the other rounds.
        CHECK_EQ(::chmod(ports.c_str(), 0640), 0);
        CHECK_EQ(replaceRegularFile(ports, "COM2 = /dev/ttyUSB1\n"), std::string());
        CHECK_EQ(modeOf(ports), mode_t {0640});
    }
    ::umask(before);
}

// A ZEPHRA.SET that links to nothing reads as no file, and no save creates
// the file it names, wherever that is.
PLAIN_TEST(aLinkToNothingIsNotCreatedThrough)
{
    TempFolder folder;
    const std::string file = folder / "ZEPHRA.SET";
    const std::string target = folder / "elsewhere";
    // The link exists although its target doesn't. A plain open that may create would follow it
    // and make the target.
    CHECK_EQ(::symlink(target.c_str(), file.c_str()), 0);
    const StoredSettings stored = readSettingsFile(file);
    CHECK_EQ(stored.port, 0);
    CHECK_EQ(stored.beep, 0);
    CHECK(!writeSettingsFile(file, 1, 1));
    CHECK(!std::filesystem::exists(nativePath(target)));
}
#endif

// The null device would accept a write without complaint, so the refusal has to come from what the
// path is, not from a failed write.
PLAIN_TEST(somethingElseInPlaceOfTheSettingsFileIsRefused)
{
    TempFolder folder;
    const std::string aFolder = folder / "ZEPHRA.SET";
    std::filesystem::create_directories(nativePath(aFolder));
    for (const std::string &path : {aFolder, A_DEVICE}) {
        Row row(path);
        const StoredSettings stored = readSettingsFile(path);
        CHECK_EQ(stored.port, 0);
        CHECK_EQ(stored.beep, 0);
        CHECK(!writeSettingsFile(path, 1, 1));
    }
}

PLAIN_TEST(aRegularFileIsReadByteForByte)
{
    TempFolder folder;
    const std::string file = folder / "ports.conf";
    // Bytes that text handling would alter or stop at: both orders of carriage return and line
    // feed, a zero, a byte above 127 and 0x1a, which ends text input on Windows.
    const std::string bytes {'C', 'O', 'M', '1', '\r', '\n', '\0', '\x86', '\x1a', '\n', '\r'};
    writeBytes(file, bytes);
    // The bound is inclusive: a file of exactly that many bytes is still read.
    const auto read = readRegularFile(file, bytes.size());
    CHECK(read.has_value());
    CHECK_EQ(*read, bytes);
    const std::string large(100000, '\x86');
    writeBytes(file, large);
    CHECK_EQ(readRegularFile(file, large.size()).value_or(""), large);
}

PLAIN_TEST(aFileLongerThanTheBoundIsRefused)
{
    TempFolder folder;
    const std::string file = folder / "ports.conf";
    for (const size_t size :
         {size_t(0), size_t(1), size_t(8191), size_t(8192), size_t(8193), size_t(70000)}) {
        Row row(std::to_string(size) + " bytes");
        writeBytes(file, std::string(size, 'x'));
        // A refusal turns into "none", four characters long, which equals none of the sizes tried.
        CHECK_EQ(readRegularFile(file, size).value_or("none").size(), size);
        // There is no smaller bound to try for an empty file: 0 - 1 would wrap round to the
        // largest size_t.
        if (size == 0)
            continue;
        // Cleared first so that an error left by an earlier call can't pass for this one.
        errno = 0;
        CHECK(!readRegularFile(file, size - 1).has_value());
        CHECK_EQ(errno, EFBIG);
    }
}

PLAIN_TEST(theRegularFileReaderTellsMissingFromRefused)
{
    TempFolder folder;
    errno = 0;
    CHECK(!readRegularFile(folder / "nothing-here", 1024).has_value());
    CHECK(errno == ENOENT || errno == ENOTDIR);
    errno = 0;
    CHECK(!readRegularFile(folder / "no-folder/ports.conf", 1024).has_value());
    CHECK(errno == ENOENT || errno == ENOTDIR);
    const std::string aFolder = folder / "a-folder";
    std::filesystem::create_directories(nativePath(aFolder));
    for (const std::string &path : {aFolder, A_DEVICE}) {
        Row row(path);
        errno = 0;
        CHECK(!readRegularFile(path, 1024).has_value());
        // Something is there but is no regular file, so the error must be set and must differ from
        // the two that mean missing.
        CHECK(errno != 0 && errno != ENOENT && errno != ENOTDIR);
    }
}

PLAIN_TEST(aPeekReadsTheSettingsAndNeverMakesTheFile)
{
    TempFolder folder;
    const std::string file = folder / "zephra/ZEPHRA.SET";
    // Unlike readSettingsFile, which answers zeros, the peek returns nothing when there is no
    // file. A file that is merely short still gives a value, with zero for the incomplete field,
    // as the three bytes below show.
    CHECK(!peekSettingsFile(file).has_value());
    CHECK(!std::filesystem::exists(nativePath(folder / "zephra")));
    std::filesystem::create_directories(nativePath(folder / "zephra"));
    writeBytes(file, {'\x03', '\x00', '\x01'});
    const auto stored = peekSettingsFile(file);
    CHECK(stored.has_value());
    CHECK_EQ(stored->port, 3);
    CHECK_EQ(stored->beep, 0);
    CHECK_EQ(readBytes(file), std::string({'\x03', '\x00', '\x01'}));
    // However long the file grew, the peek reads its head only.
    writeBytes(file, std::string({'\x02', '\x00', '\x01', '\x00'}) + std::string(1 << 20, 'x'));
    CHECK_EQ(peekSettingsFile(file).value_or(StoredSettings {}).port, 2);
    CHECK_EQ(peekSettingsFile(file).value_or(StoredSettings {}).beep, 1);
    CHECK(!peekSettingsFile(A_DEVICE).has_value());
}

PLAIN_TEST(aReplacedFileHoldsTheNewTextAndNothingIsLeftBeside)
{
    TempFolder folder;
    const std::string file = folder / "ports.conf";
    CHECK_EQ(replaceRegularFile(file, "COM1 = first\n"), std::string());
    CHECK_EQ(readBytes(file), "COM1 = first\n");
    CHECK_EQ(replaceRegularFile(file, "COM2 = second\n"), std::string());
    CHECK_EQ(readBytes(file), "COM2 = second\n");
    // Counts the regular files in the folder: a working copy left behind by either replacement
    // would make it two.
    size_t entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(nativePath(folder / "")))
        entries += entry.is_regular_file() ? 1 : 0;
    CHECK_EQ(entries, size_t(1));
    // No folder to write in: a reason, and nothing made.
    const std::string lost = folder / "no-folder/ports.conf";
    // The returned string is the reason for a failure and is empty on success.
    CHECK(!replaceRegularFile(lost, "COM1 = first\n").empty());
    CHECK(!std::filesystem::exists(nativePath(folder / "no-folder")));
}
