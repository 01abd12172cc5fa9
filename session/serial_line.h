#pragma once

#include "link/mscomm.h"
#include "session/line.h"

#include <optional>
#include <string>

namespace zephra {

// The panel's serial line: each command opens the port through the serial
// object MSComm1, sets the instrument's line, writes the byte and closes.
class SerialLine : public Line
{
public:
    explicit SerialLine(MSComm::Options options = {});

    void send(int16_t port, const std::string &device, uint8_t code) override;
    void finish() override { MSComm1.Finish(); }
    void claim() override;
    void unclaim() override;

    // The serial object, for tests that look at it between commands (never
    // while the line thread has one on its way).
    MSComm &comm() { return MSComm1; }

private:
    std::string device_; // of the command on its way
    MSComm MSComm1;
    std::optional<LineClaim> claim_;
};

} // namespace zephra
