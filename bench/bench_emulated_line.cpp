// On an emulated 9600-baud line (bench/uart_emulation.c, preloaded by
// bench/run.sh): the held arrow's rate where the drain wait, not the
// schedule, paces it, as on a real UART; beside a plain open, configure,
// write, tcdrain and close loop.

#include "panel_bench.h"
#include "plain_command.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <dlfcn.h>

namespace zephra::bench {
namespace {

constexpr const char *ARROW = "SHIFTUP_COM";
constexpr uint8_t SHIFT_UP_CODE = 110;
constexpr uint64_t COMMANDS_PER_HOLD = 400;

// Puts the emulated UART in front of the tap's terminal while it lives.
class EmulatedLine
{
public:
    explicit EmulatedLine(const LineTap &line)
    {
        ::setenv("ZEPHRA_EMULATED_LINE", line.devicePath().c_str(), 1);
    }
    ~EmulatedLine() { ::unsetenv("ZEPHRA_EMULATED_LINE"); }

    static bool loaded() { return ::dlsym(RTLD_DEFAULT, "zephra_uart_emulation") != nullptr; }
};

constexpr const char *NOT_LOADED
    = "the emulated line is not loaded: run with LD_PRELOAD=libzephra_uart_emulation.so";

void BM_EmulatedLine_PlainLoop(benchmark::State &state)
{
    if (!EmulatedLine::loaded()) {
        state.SkipWithError(NOT_LOADED);
        return;
    }
    LineTap line;
    EmulatedLine emulated(line);
    uint64_t commands = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        for (uint64_t i = 0; i < COMMANDS_PER_HOLD; ++i) {
            if (!plainCommand(line.devicePath().c_str(), SHIFT_UP_CODE, true)) {
                state.SkipWithError("plain command failed");
                return;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        commands += COMMANDS_PER_HOLD;
    }
    state.SetItemsProcessed(static_cast<int64_t>(commands));
}

void BM_EmulatedLine_HeldKey(benchmark::State &state)
{
    if (!EmulatedLine::loaded()) {
        state.SkipWithError(NOT_LOADED);
        return;
    }
    PanelBench bench;
    EmulatedLine emulated(bench.line());
    uint64_t commands = 0;
    for (auto _ : state) {
        const auto hold = bench.holdArrow(ARROW, COMMANDS_PER_HOLD);
        if (!hold) {
            state.SkipWithError("the hold ended before its release");
            return;
        }
        commands += hold->sent;
        state.SetIterationTime(hold->seconds);
    }
    state.SetItemsProcessed(static_cast<int64_t>(commands));
}

} // namespace

BENCHMARK(BM_EmulatedLine_PlainLoop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatedLine_HeldKey)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace zephra::bench
