#pragma once

#include <array>
#include <cstdint>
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
    PortMap();

    // Reads the overrides from text; lines not understood are skipped and
    // their numbers (from 1) kept in badLines().
    void parse(const std::string &text);
    // Reads the file when it exists; returns false when something lies at the
    // path that cannot be read as a regular file (a folder, FIFO or device is
    // never opened). A missing file or folder leaves the defaults.
    bool load(const std::string &path);

    std::optional<std::string> device(int16_t port) const;
    void setDevice(int port, const std::string &path);

    const std::vector<int> &badLines() const { return badLines_; }

private:
    std::array<std::string, 4> devices_;
    std::vector<int> badLines_;
};

} // namespace zephra
