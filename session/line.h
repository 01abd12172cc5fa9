#pragma once

#include <cstdint>
#include <string>

namespace zephra {

// The line as a session's line thread uses it: one command at a time, never
// from two threads. The real one is SerialLine (session/serial_line.h), the
// serial object MSComm1; tests put a fake in. Every call ends within the
// line's bound (2 s for an open, a connect, a write or a drain).
class Line
{
public:
    virtual ~Line() = default;

    // Opens `device` (the device of `port`: 1..4, or 0 for a device given by
    // path), sets the instrument's line, writes `code` as one byte, waits
    // until it has left and closes. Throws CommError (link/mscomm.h) when
    // the byte did not go out; the device is then closed.
    virtual void send(int16_t port, const std::string &device, uint8_t code) = 0;

    // Ends what outlives the commands (a network port's connection, kept
    // for the next command) once the server has had the time to put what
    // was sent on its line. Throws CommError when it could not.
    virtual void finish() = 0;

    // Keeps the line locked for other programs between commands from the
    // next one on, until unclaim() (see LineClaim in link/mscomm.h). A failed
    // command gives the claim up.
    virtual void claim() = 0;
    virtual void unclaim() = 0;
};

} // namespace zephra
