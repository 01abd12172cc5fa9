#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zephra {

// Which device each of COM1: to COM4: opens. Defaults to /dev/ttyS0..3 (on
// Windows to the same-named ports); ports.conf overrides any of them, one
// "COMn = /absolute/path" (on Windows "COMn = COM7" or "COMn = \\.\name")
// per line.
class PortMap
{
public:
    // A longer ports.conf is refused whole: no hand-written map comes near.
    static constexpr size_t MAX_FILE_BYTES = 64 * 1024;
    // The most bad lines a message names one by one; the rest are counted.
    static constexpr size_t NAMED_BAD_LINES = 10;

    PortMap();

    // Reads the overrides from text; lines not understood are skipped and
    // their numbers (from 1) kept in badLines().
    void parse(const std::string &text);
    // Reads the file when it exists; returns false when something lies at the
    // path that cannot be read as a regular file (a folder, FIFO or device is
    // never opened) or when it is longer than MAX_FILE_BYTES. A missing file
    // or folder leaves the defaults.
    bool load(const std::string &path);

    // What the user is told about the file at path after load(): why it could
    // not be read, or which lines were ignored; empty when all is well.
    std::string problem(const std::string &path) const;

    std::optional<std::string> device(int16_t port) const;
    void setDevice(int port, const std::string &path);

    const std::vector<int> &badLines() const { return badLines_; }

private:
    std::array<std::string, 4> devices_;
    std::vector<int> badLines_;
    int loadError_ = 0; // errno of a failed load
};

// New devices for some of COM1: to COM4:, by port number.
using PortChanges = std::map<int, std::string>;

// Writes the changes into the port map file at `path`: a line that sets a
// changed port gets the new device in place, a port the file does not name
// yet gets a line at the end, and every other line (comments, blank lines,
// lines not understood) stays as it was. The file is replaced at once or not
// at all. Returns an empty string on success, else why it failed.
std::string savePortMap(const std::string &path, const PortChanges &changes);

} // namespace zephra
