// A held arrow on the real panel: how many commands a second the repeat loop
// puts on the line and the processor time it takes, beside a plain loop on
// the same schedule, and how soon a click on another key gets its byte out.

#include "cpu_time.h"
#include "panel_bench.h"
#include "plain_command.h"

#include "line/line_settings.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace zephra::bench {
namespace {

constexpr const char *ARROW = "SHIFTUP_COM";
constexpr uint8_t SHIFT_UP_CODE = 110;
constexpr const char *OTHER_KEY = "CHOP_COM";
constexpr uint8_t OTHER_KEY_CODE = 15;
constexpr uint64_t COMMANDS_PER_HOLD = 400;

// The panel's COM1: the terminal itself, or ser2net on loopback in front of
// it; the hold's pace is the same for all.
void heldKeyRate(benchmark::State &state, PanelBench::Port port)
{
    PanelBench bench(port);
    uint64_t commands = 0;
    double held = 0, cpu = 0;
    for (auto _ : state) {
        const auto hold = bench.holdArrow(ARROW, COMMANDS_PER_HOLD);
        if (!hold) {
            state.SkipWithError("the hold ended before its release");
            break;
        }
        commands += hold->sent;
        held += hold->seconds;
        cpu += hold->cpuSeconds;
        state.SetIterationTime(hold->seconds);
    }
    state.SetItemsProcessed(static_cast<int64_t>(commands));
    state.counters["cpu_pct"] = held > 0 ? 100 * cpu / held : 0;
}

void BM_HeldKey_Rate(benchmark::State &state)
{
    heldKeyRate(state, PanelBench::Port::Terminal);
}

void BM_HeldKey_RateRfc2217(benchmark::State &state)
{
    heldKeyRate(state, PanelBench::Port::Rfc2217);
}

void BM_HeldKey_RateRawTcp(benchmark::State &state)
{
    heldKeyRate(state, PanelBench::Port::RawTcp);
}

// The reference for the processor time: the same commands on the same
// schedule (one every character time from the start) by a plain loop that
// opens, configures, writes, drains and closes, then sleeps until the next
// one is due.
void BM_HeldKey_PlainLoop(benchmark::State &state)
{
    LineTap line;
    const auto character = characterTime(INSTRUMENT_LINE);
    uint64_t commands = 0;
    double held = 0, cpu = 0;
    for (auto _ : state) {
        const auto cpuBefore = programCpuTime(line);
        const auto start = Clock::now();
        for (uint64_t n = 0; n < COMMANDS_PER_HOLD; ++n) {
            std::this_thread::sleep_until(start + character * n);
            if (!plainCommand(line.devicePath().c_str(), SHIFT_UP_CODE, true)) {
                state.SkipWithError("plain command failed");
                return;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        commands += COMMANDS_PER_HOLD;
        held += seconds;
        cpu += std::chrono::duration<double>(programCpuTime(line) - cpuBefore).count();
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(static_cast<int64_t>(commands));
    state.counters["cpu_pct"] = held > 0 ? 100 * cpu / held : 0;
}

// A press or release on `key` from a second pointing device: it leaves the
// state of the mouse button that holds the arrow alone (a click with that
// same button would end the hold, as releasing it does).
void buttonBeside(QWidget *key, QEvent::Type type)
{
    const QPointF at = QRectF(key->rect()).center();
    const QPointF global = key->mapToGlobal(at);
    const Qt::MouseButtons down = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, global, Qt::LeftButton, down, {});
    QCoreApplication::sendEvent(key, &event);
}

// A "user" clicks the other key `clicks` times at random moments; returns
// the delays from each release to its byte on the line, in microseconds.
std::vector<double> clickRepeatedly(PanelBench &bench, int clicks, std::mt19937 &random)
{
    std::vector<double> delays;
    QWidget *other = bench.key(OTHER_KEY);
    std::uniform_int_distribution<int> pause(0, 2000);
    for (int i = 0; i < clicks; ++i) {
        // The key sends its code when it is released: the delay runs from the
        // release. The press comes first, at a random moment.
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        std::atomic<bool> pressed {false};
        QMetaObject::invokeMethod(
            other,
            [other, &pressed] {
                buttonBeside(other, QEvent::MouseButtonPress);
                pressed = true;
            },
            Qt::QueuedConnection);
        while (!pressed)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        bench.line().watch(OTHER_KEY_CODE);
        const auto released = Clock::now();
        // It reaches the key through the event queue, as the platform's input
        // does, while the panel is busy or asleep.
        QMetaObject::invokeMethod(
            other, [other] { buttonBeside(other, QEvent::MouseButtonRelease); },
            Qt::QueuedConnection);
        const auto arrived = bench.line().arrivalOf(std::chrono::seconds(2));
        if (arrived == Clock::time_point {})
            break;
        delays.push_back(std::chrono::duration<double, std::micro>(arrived - released).count());
    }
    return delays;
}

// The clicks of one user thread while the arrow is held.
std::vector<double> clicksWhileHeld(PanelBench &bench, int clicks, std::mt19937 &random)
{
    std::vector<double> delays;
    std::atomic<bool> userDone {false};
    bool released = false;
    const auto watch = QObject::connect(&bench.form(), &Form1::stateShown, [&] {
        if (userDone && !released) {
            released = true;
            bench.releaseArrow(ARROW);
        }
    });
    std::thread user([&] {
        const uint64_t start = bench.line().bytesSeen();
        while (bench.line().bytesSeen() < start + 5)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        delays = clickRepeatedly(bench, clicks, random);
        userDone = true;
        // Wakes the event loop to see it.
        QMetaObject::invokeMethod(
            bench.key(OTHER_KEY), [] {}, Qt::QueuedConnection);
    });
    bench.pressArrow(ARROW);
    while (!userDone)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    user.join();
    QObject::disconnect(watch);
    if (!released)
        bench.releaseArrow(ARROW);
    return delays;
}

void measureClickDelay(benchmark::State &state)
{
    constexpr int ROUNDS = 10;
    constexpr int CLICKS_PER_ROUND = 50;
    PanelBench bench;
    std::mt19937 random(12345);
    std::vector<double> delays;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            const auto some = clicksWhileHeld(bench, CLICKS_PER_ROUND, random);
            delays.insert(delays.end(), some.begin(), some.end());
        }
    }
    if (delays.size() < static_cast<size_t>(ROUNDS * CLICKS_PER_ROUND)) {
        state.SkipWithError("a click's byte never reached the line");
        return;
    }
    state.counters["p50_us"] = percentile(delays, 0.50);
    state.counters["p99_us"] = percentile(delays, 0.99);
    state.counters["max_us"] = percentile(delays, 1.0);
    state.counters["clicks"] = static_cast<double>(delays.size());
}

void BM_HeldKey_ClickDelay(benchmark::State &state)
{
    measureClickDelay(state);
}

// The same with both cores kept busy by programs of another session, as a
// build started in a terminal is.
void BM_HeldKey_ClickDelayBusy(benchmark::State &state)
{
    BusyCores busy(2, BusyCores::Session::Other);
    measureClickDelay(state);
}

// And with the spinning processes in the panel's own session, which the
// scheduler weighs against the panel's thread directly.
void BM_HeldKey_ClickDelayBusySameSession(benchmark::State &state)
{
    BusyCores busy(2, BusyCores::Session::Panels);
    measureClickDelay(state);
}

} // namespace

BENCHMARK(BM_HeldKey_Rate)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldKey_RateRfc2217)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldKey_RateRawTcp)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldKey_PlainLoop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldKey_ClickDelay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldKey_ClickDelayBusy)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldKey_ClickDelayBusySameSession)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace zephra::bench
