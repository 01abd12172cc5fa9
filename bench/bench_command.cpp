// The cost of one command, beside the system's own cost of the same steps.

#include "line_tap.h"
#include "plain_command.h"
#include "support/silent_toolkit.h"

#include "link/mscomm.h"
#include "panel/panel_state.h"
#include "panel/send_command.h"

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
    MSComm port([&device](int16_t number) -> std::optional<std::string> {
        if (number == 1)
            return device;
        return std::nullopt;
    });
    test::SilentToolkit toolkit;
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
