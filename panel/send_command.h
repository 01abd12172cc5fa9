#pragma once

#include <cstdint>
#include <string>

namespace zephra {

// Messages of the failure report.
inline constexpr const char *SERIAL_ERROR_MESSAGE = "CAN'T OPEN SPECIFIED PORT";
inline constexpr const char *SERIAL_ERROR_TITLE = "SERIAL PORT ERROR";

// What the serial layer said when a command to one of COM1: to COM4: failed.
struct SendFailure
{
    int16_t port = 0;
    std::string device; // empty when the port had none
    std::string reason; // the first line reported
};

class CommError;

// Why a command on `port` failed, in the one wording both programs use:
// "cannot open COM1: (/dev/ttyUSB0): permission denied", or for a port
// other than COM1: to COM4: (a device given by path, none chosen, the
// failure marker) just the serial layer's sentence. When this user may not
// open the device, the fix follows on a second line.
std::string failureDetails(int16_t port, const CommError &error);

} // namespace zephra
