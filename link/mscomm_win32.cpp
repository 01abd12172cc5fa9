#include "link/mscomm_p.h"

#include "platform/system_message.h"
#include "platform/wide_text.h"

#include <algorithm>

#include <windows.h>

namespace zephra {
namespace {

using Clock = MSComm::Impl::Clock;

// The driver's queues: the instrument never answers, so the input side
// stays small.
constexpr DWORD INPUT_QUEUE = 1024;
constexpr DWORD OUTPUT_QUEUE = 512;

// "COM7" opens as \\.\COM7, which also reaches COM10 and up; a path in the
// device namespace is taken as it is.
std::wstring deviceNamespacePath(const std::string &device)
{
    const std::wstring name = wideFromUtf8(device);
    return name.starts_with(L"\\\\") ? name : L"\\\\.\\" + name;
}

// A virtual port (a pseudo-terminal under Wine, some USB adapters) has no
// modem lines and says so; that is not a failure.
bool notSupported(DWORD error)
{
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

} // namespace

bool MSComm::Impl::isOpen() const
{
    return handle_ != INVALID_HANDLE_VALUE;
}

void MSComm::Impl::openConfigured()
{
    // Share mode 0: no other program may hold the port while a command runs.
    handle_ = CreateFileW(deviceNamespacePath(device_).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            throw CommError(device_, "open", "in use by another program");
        fail("open", error);
    }
    configureLine();
    setModemLines();
    setTimeouts();
}

void MSComm::Impl::configureLine()
{
    if (!SetupComm(handle_, INPUT_QUEUE, OUTPUT_QUEUE))
        fail("set the queue sizes of", GetLastError());
    DCB line {};
    line.DCBlength = sizeof line;
    if (!GetCommState(handle_, &line))
        fail("read the line settings of", GetLastError());
    line.BaudRate = static_cast<DWORD>(line_.baud);
    line.ByteSize = static_cast<BYTE>(line_.dataBits);
    line.Parity = line_.parity == 'E' ? EVENPARITY : line_.parity == 'O' ? ODDPARITY : NOPARITY;
    line.StopBits = line_.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = line_.parity != 'N';
    // No flow control of any kind: the instrument drives no handshake lines.
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fTXContinueOnXoff = TRUE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_DISABLE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    if (!SetCommState(handle_, &line))
        fail("set the line settings of", GetLastError());
}

void MSComm::Impl::setModemLines()
{
    // The control modes above keep DTR up and RTS down from now on; set the
    // lines themselves at once too, as the POSIX twin does.
    if (!EscapeCommFunction(handle_, SETDTR)) {
        if (notSupported(GetLastError()))
            return; // no modem lines at all
        fail("raise DTR on", GetLastError());
    }
    if (!EscapeCommFunction(handle_, CLRRTS) && !notSupported(GetLastError()))
        fail("lower RTS on", GetLastError());
}

void MSComm::Impl::setTimeouts()
{
    // Reads return at once (nothing is read); a write gives up after the
    // bound, returning success with fewer bytes written.
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(options_.writeTimeout.count());
    if (!SetCommTimeouts(handle_, &timeouts))
        fail("set the time-outs of", GetLastError());
}

void MSComm::Impl::writeAll(const std::string &bytes, Clock::time_point)
{
    // The write time-out set above bounds WriteFile itself.
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        fail("write to", GetLastError());
    if (written != bytes.size())
        fail("write to", ERROR_TIMEOUT);
}

void MSComm::Impl::waitUntilSent(Clock::time_point deadline)
{
    // Not FlushFileBuffers(): it has no time limit. Watch the driver's queue
    // instead; once it is empty, closing lets the last character finish. The
    // queued bytes need their time on the wire: sleep through it (in whole
    // milliseconds, at least one), then look again.
    const auto perByte = characterTime(line_);
    for (;;) {
        DWORD errors = 0;
        COMSTAT status {};
        if (!ClearCommError(handle_, &errors, &status))
            fail("drain", GetLastError());
        if (status.cbOutQue == 0)
            return;
        const auto now = Clock::now();
        if (now >= deadline)
            fail("drain", ERROR_TIMEOUT);
        const auto asleep = std::chrono::ceil<std::chrono::milliseconds>(
            std::min<Clock::duration>(perByte * status.cbOutQue, deadline - now));
        Sleep(static_cast<DWORD>(asleep.count()));
    }
}

void MSComm::Impl::releaseDevice() noexcept
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

// Windows opens a port for one program at a time, and knows no lock files;
// a claim there adds nothing yet between two commands.
void MSComm::Impl::claimOpenedLine() { }

void MSComm::Impl::dropClaim() noexcept { }

void MSComm::Impl::fail(const std::string &step, DWORD error) const
{
    throw CommError(device_, step, windowsMessage(error));
}

} // namespace zephra
