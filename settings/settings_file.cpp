#include "settings/settings_file.h"

#include "settings/regular_file.h"

#include <cerrno>
#include <iostream>
#include <vector>

namespace zephra {
namespace {

int16_t fromLittleEndian(const std::string &bytes, std::size_t offset)
{
    const auto low = static_cast<unsigned char>(bytes[offset]);
    const auto high = static_cast<unsigned char>(bytes[offset + 1]);
    return static_cast<int16_t>(low | (high << 8));
}

FilePatch littleEndianAt(std::size_t offset, int16_t value)
{
    const auto raw = static_cast<uint16_t>(value);
    return {offset, {static_cast<char>(raw & 0xff), static_cast<char>(raw >> 8)}};
}

// The fields the bytes hold whole; a field held only in part reads as 0.
StoredSettings fieldsOf(const std::string &bytes)
{
    StoredSettings stored;
    if (bytes.size() >= 2)
        stored.port = fromLittleEndian(bytes, 0);
    if (bytes.size() >= 4)
        stored.beep = fromLittleEndian(bytes, 2);
    return stored;
}

} // namespace

StoredSettings readSettingsFile(const std::string &path)
{
    // A missing file is made empty where its folder is, as on a first run;
    // the folder itself comes with the first setting saved. The file is made
    // only where nothing is: never through a link to nothing.
    const auto bytes = peekFileHead(path, 4);
    if (!bytes && errno == ENOENT) {
        if (isLinkToNothing(path))
            std::cerr << "zephra: " << path
                      << " is a link to nothing: read as no settings; the settings are not "
                         "saved through it\n";
        else
            patchRegularFile(path, {});
    }
    return bytes ? fieldsOf(*bytes) : StoredSettings {};
}

std::optional<StoredSettings> peekSettingsFile(const std::string &path)
{
    const auto bytes = peekFileHead(path, 4);
    if (!bytes)
        return std::nullopt;
    return fieldsOf(*bytes);
}

bool writeSettingsFile(const std::string &path, std::optional<int16_t> port, int16_t beep)
{
    makeFoldersFor(path);
    // No port (the failure marker is no choice of the user's): keep the stored
    // one. A file too short to hold a whole port field gave the panel port 0
    // at start-up; that 0 is written, so that the stray first byte can never
    // join the zero written after it into a port nobody chose.
    const auto portField = peekFileHead(path, 2);
    if (!port && !(portField && portField->size() == 2))
        port = 0;
    std::vector<FilePatch> patches;
    if (port)
        patches.push_back(littleEndianAt(0, *port));
    patches.push_back(littleEndianAt(2, beep));
    if (patchRegularFile(path, patches))
        return true;
    if (errno == EEXIST && isLinkToNothing(path))
        std::cerr << "zephra: " << path << " is a link to nothing: the settings are not saved "
                  << "through it\n";
    return false;
}

} // namespace zephra
