// The settings file as users find it: any bytes, any length. Reading gives
// the two little-endian fields the file holds whole (0 for the rest) and
// leaves the file alone; writing back port and beep stores them, keeps the
// stored port when the port is the failure marker 27, and never touches the
// bytes after the fourth.
#include "fuzz_file.h"
#include "panel/panel_state.h"
#include "settings/panel_settings.h"
#include "settings/settings_file.h"

#include <algorithm>
#include <string>

using namespace zephra;
using fuzz::fail;

namespace {

int16_t fieldAt(const std::string &bytes, size_t offset)
{
    if (bytes.size() < offset + 2)
        return 0;
    const auto low = static_cast<unsigned char>(bytes[offset]);
    const auto high = static_cast<unsigned char>(bytes[offset + 1]);
    return static_cast<int16_t>(low | (high << 8));
}

void checkRead(const std::string &path, const std::string &before)
{
    const StoredSettings stored = readSettingsFile(path);
    if (stored.port != fieldAt(before, 0))
        fail("read port differs from bytes 0-1");
    if (stored.beep != fieldAt(before, 2))
        fail("read beep differs from bytes 2-3");
    if (fuzz::readWholeFile(path) != before)
        fail("reading changed the file");
}

void checkWrite(const std::string &path, const std::string &before, int16_t port, int16_t beep)
{
    PanelState state;
    state.PORT_NUMBER = port;
    state.BEEP_FLAG = beep;
    if (SAVE_SETTINGS(state, path))
        fail("writing a regular writable file failed");
    const std::string after = fuzz::readWholeFile(path);
    if (after.size() != std::max<size_t>(before.size(), 4))
        fail("writing changed the file's length beyond the four bytes");
    if (after.compare(4, std::string::npos, before, std::min<size_t>(before.size(), 4)) != 0)
        fail("writing touched the bytes after the fourth");
    const int16_t expectedPort = port == FAILED_PORT ? fieldAt(before, 0) : port;
    const StoredSettings stored = readSettingsFile(path);
    if (stored.port != expectedPort)
        fail("port read back differs from the port written (or the kept one for 27)");
    if (stored.beep != beep)
        fail("beep read back differs from the beep written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz::scratchDir() + "/ZEPHRA.SET";
    fuzz::writeWholeFile(path, data, size);
    const std::string before(reinterpret_cast<const char *>(data), size);
    checkRead(path, before);
    // Write the two fields back swapped, so the input chooses both values,
    // the failure marker 27 included.
    checkWrite(path, before, fieldAt(before, 2), fieldAt(before, 0));
    return 0;
}
