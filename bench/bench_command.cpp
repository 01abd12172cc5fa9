// The cost of one command, beside the system's own cost of the same steps.

#include "line_tap.h"
#include "plain_command.h"
#include "support/silent_toolkit.h"

#include "link/mscomm.h"
#include "panel/panel_state.h"
#include "session/serial_line.h"

#include <benchmark/benchmark.h>

namespace zephra::bench {
namespace {

constexpr uint8_t SHIFT_UP_CODE = 110;

void BM_Command_PosixFloor(benchmark::State &state)
{
    LineTap line;
    for (auto _ : state) {
        if (!plainCommand(line.devicePath().c_str(), SHIFT_UP_CODE, false)) {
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
    SerialLine port; // the command's sequence on the serial object
    for (auto _ : state) {
        try {
            port.send(1, device, SHIFT_UP_CODE);
        } catch (const CommError &) {
            state.SkipWithError("the command failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Command_PosixFloor)->MinTime(0.3);
BENCHMARK(BM_Command_SendCommand)->MinTime(0.3);

} // namespace zephra::bench
