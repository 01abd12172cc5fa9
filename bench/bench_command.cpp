// The cost of one command, beside the system's own cost of the same steps.

#include "line_tap.h"
#include "quiet_toolkit.h"

#include "link/line_settings_posix.h"
#include "link/mscomm.h"
#include "link/send_command.h"
#include "panel/panel_state.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace zephra::bench {
namespace {

constexpr uint8_t SHIFT_UP_CODE = 110;

// The floor: open, configure raw 9600 8N1, write one byte, close.
bool plainCommand(const char *path, unsigned char byte)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios line {};
    bool sent = ::tcgetattr(fd, &line) == 0;
    ::cfmakeraw(&line);
    line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS))
        | sizeFlagOf(INSTRUMENT_LINE.dataBits) | CLOCAL | CREAD;
    const speed_t speed = *speedOf(INSTRUMENT_LINE.baud);
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    sent = sent && ::tcsetattr(fd, TCSANOW, &line) == 0 && ::write(fd, &byte, 1) == 1;
    ::close(fd);
    return sent;
}

void BM_Command_PosixFloor(benchmark::State &state)
{
    LineTap line;
    for (auto _ : state) {
        if (!plainCommand(line.devicePath().c_str(), SHIFT_UP_CODE)) {
            state.SkipWithError("plain write failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Command_SendCommand(benchmark::State &state)
{
    LineTap line;
    const std::string device = line.devicePath();
    MSComm port([&device](int16_t number) -> std::optional<std::string> {
        if (number == 1)
            return device;
        return std::nullopt;
    });
    SilentToolkit toolkit;
    PanelState panel;
    panel.PORT_NUMBER = 1;
    for (auto _ : state) {
        panel.COMMAND_CHAR = SHIFT_UP_CODE;
        if (!SEND_COMMAND(panel, port, toolkit, FALSE_VALUE)) {
            state.SkipWithError("SEND_COMMAND failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Command_PosixFloor)->MinTime(0.3);
BENCHMARK(BM_Command_SendCommand)->MinTime(0.3);

} // namespace zephra::bench
