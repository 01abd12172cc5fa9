#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zephra {

// Which device each of COM1: to COM4: opens. On Windows each defaults to the
// port of its own name; elsewhere no port has a device until ports.conf (or
// PORT DEVICES..., which writes it) gives it one: a guess such as /dev/ttyS0
// is as likely the machine's console as an instrument. ports.conf sets any
// of them, one "COMn = /absolute/path" (on Windows "COMn = COM7" or
// "COMn = \\.\name") per line; a port on a device server is
// "COMn = rfc2217://HOST:PORT" or "COMn = tcp://HOST:PORT" on both. A
// byte-order mark at the start of the file is skipped.
//
// A default holds only for a port the file does not mention at all. A port
// whose line is not understood, or that two lines set differently, has no
// device; so has every port when the file is there but cannot be read, and
// on Windows every port the file does not set when a line names a port other
// than COM1 to COM4. Each such port keeps the reason, which names the line.
class PortMap
{
public:
    // A longer ports.conf is refused whole: no hand-written map comes near.
    static constexpr size_t MAX_FILE_BYTES = 64 * 1024;
    // The most bad lines a message names one by one; the rest are counted.
    static constexpr size_t NAMED_BAD_LINES = 10;

    // A line of the file that was not understood, and why.
    struct BadLine
    {
        int number = 0; // from 1
        std::string why;
        bool operator==(const BadLine &) const = default;
    };

    PortMap();

    // Reads the overrides from text; lines not understood are kept in
    // badLines(), and the ports they concern lose their devices.
    void parse(const std::string &text);
    // Reads the file when it exists. Returns false when something lies at the
    // path that cannot be read as a regular file (a folder, FIFO or device is
    // never opened, a link that leads nowhere or round in a loop is refused)
    // or when it is longer than MAX_FILE_BYTES: then no port has a device.
    // Only a missing file (or folder) leaves the defaults.
    bool load(const std::string &path);

    // What the user is told at start-up about the file after load(): why it
    // could not be read, or which lines were not understood; empty when all is
    // well. The message is short and upper case, for a box; the details say
    // why, line by line.
    std::string problem() const;
    std::string problemDetails() const;

    // The device of a port; nullopt for a port with none (see whyNoDevice).
    std::optional<std::string> device(int16_t port) const;
    // Why one of COM1: to COM4: has no device; empty when it has one. A port
    // nothing gave a device says so itself, with the way to give it one:
    // "COM1: has no device; give it one in PORT DEVICES... or ...".
    std::string whyNoDevice(int16_t port) const;
    // A device chosen by the user: the port has it from now on.
    void setDevice(int port, const std::string &path);

    // Every line not understood, in order.
    const std::vector<BadLine> &badLines() const { return badLines_; }
    // The lines not understood that concern no port at all.
    std::vector<BadLine> ignoredLines() const;

private:
    struct Entry
    {
        std::string device;
        std::string whyNone; // set when the port has no device
        int line = 0; // the line that set it, 0 for the default
    };
    void take(int number, const std::string &line);
    void takeOtherLine(int number, const std::string &otherPort);
    void refuse(int port, int number, const std::string &why);
    std::string unsetReason(int16_t port) const;
    std::string where(int number) const;

    std::array<Entry, 4> ports_;
    std::vector<BadLine> badLines_;
    std::vector<int> portLines_; // the bad lines that concern a port
    int strayLine_ = 0; // the first line naming a port outside COM1 to COM4
    std::string strayWhy_;
    std::string path_; // of the file loaded, for the messages
    std::string loadError_; // why the file could not be read
    bool tooLong_ = false;
};

// How a port with no device is shown beside it: "no device: " and the
// reason, or the reason alone where it names the port itself.
std::string noDeviceText(int port, const std::string &why);

// New devices for some of COM1: to COM4:, by port number.
using PortChanges = std::map<int, std::string>;

// Writes the changes into the port map file at `path`: a line that sets a
// changed port gets the new device in place, a port the file does not name
// yet gets a line at the end, and every other line (comments, blank lines,
// lines not understood) stays as it was. The file is replaced at once or not
// at all. Returns an empty string on success, else why it failed.
std::string savePortMap(const std::string &path, const PortChanges &changes);

} // namespace zephra
