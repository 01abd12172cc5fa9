/*
 * Puts one byte on the line for each call, opening and closing the port around it, while a claim
 * can span many such calls.
 */
#include "session/serial_line.h"

#include "line/line_settings.h"

namespace zephra {

SerialLine::SerialLine(MSComm::Options options)
    : MSComm1([this](int16_t) { return std::optional(device_); }, std::move(options))
{ }

void SerialLine::send(int16_t port, const std::string &device, uint8_t code)
{
    // MSComm1's lookup returns device_ whatever port it is asked for, so this comes first.
    device_ = device;
    try {
        MSComm1.CommPort(port);
        MSComm1.Settings(INSTRUMENT_LINE_SETTINGS);
        MSComm1.PortOpen(true);
        MSComm1.Output(std::string(1, static_cast<char>(code)));
        MSComm1.PortOpen(false);
    } catch (const CommError &) {
        MSComm1.PortOpen(false); // never leave the port open behind a failure
        throw;
    }
}

void SerialLine::claim()
{
    if (!claim_)
        claim_.emplace(MSComm1);
}

void SerialLine::unclaim()
{
    claim_.reset();
}

} // namespace zephra
