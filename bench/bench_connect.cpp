// The window while a command waits for a network port that never answers:
// how soon it runs what comes through its event loop (input, paints) while
// the connect is pending.

#include "panel_bench.h"

#include "support/panel_fixture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace zephra::bench {
namespace {

constexpr const char *KEY = "CHOP_COM";

// Chooses COM1: and clicks the key, whose command then waits for the server until the line's
// bound, and meanwhile posts an event to the window at random moments;
// returns the delays from each post until the window ran it, in
// microseconds (none when the command was not waiting).
std::vector<double> probeWhileConnecting(PanelBench &bench, std::mt19937 &random)
{
    Form1 &form = bench.form();
    // A failure leaves the panel with no port until one is chosen again.
    form.session().choosePort(1);
    bench.click(KEY);
    if (!form.session().snapshot().busy)
        return {};
    std::vector<double> delays; // on the window's thread only
    bool connecting = true;
    std::atomic<bool> proberStops {false};
    std::thread prober([&form, &delays, &connecting, &proberStops, &random] {
        std::uniform_int_distribution<int> pause(1000, 10000);
        while (!proberStops) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(
                &form,
                [&delays, &connecting, posted] {
                    if (connecting)
                        delays.push_back(
                            std::chrono::duration<double, std::micro>(Clock::now() - posted)
                                .count());
                },
                Qt::QueuedConnection);
        }
    });
    const bool ended = test::settled(form); // the box ends the wait
    connecting = false;
    proberStops = true;
    prober.join();
    QCoreApplication::sendPostedEvents(&form); // the probes still queued, not counted
    return ended ? delays : std::vector<double> {};
}

void BM_ConnectPending_InputDelay(benchmark::State &state)
{
    constexpr int CONNECTS = 2;
    PanelBench bench(PanelBench::Port::Silent);
    std::mt19937 random(54321);
    std::vector<double> delays;
    for (auto _ : state) {
        for (int connect = 0; connect < CONNECTS; ++connect) {
            const int boxesBefore = bench.toolkit().boxes;
            const auto some = probeWhileConnecting(bench, random);
            if (some.empty() || bench.toolkit().boxes != boxesBefore + 1) {
                state.SkipWithError("the click's command did not wait for the server");
                return;
            }
            delays.insert(delays.end(), some.begin(), some.end());
        }
    }
    state.counters["p50_us"] = percentile(delays, 0.50);
    state.counters["p99_us"] = percentile(delays, 0.99);
    state.counters["max_us"] = percentile(delays, 1.0);
    state.counters["probes"] = static_cast<double>(delays.size());
}

} // namespace

BENCHMARK(BM_ConnectPending_InputDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace zephra::bench
