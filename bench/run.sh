#!/usr/bin/env bash
# Builds the benchmarks in Release in build-bench/ and prints one table: each
# figure beside its reference from the same run, medians over repetitions
# run in random interleaved order (the machine is shared and noisy).
#   REPETITIONS=15 bench/run.sh
#   bench/run.sh --benchmark_filter=HeldKey      # further arguments go to the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${REPETITIONS:-9}
build=build-bench
results=$build/bench-results.json

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEPHRA_BUILD_TESTS=OFF \
    -DZEPHRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target zephra_bench zephra_startup_probe zephra_uart_emulation >/dev/null

# The emulated 9600-baud line acts only on the terminal a benchmark names.
LD_PRELOAD="$PWD/$build/bench/libzephra_uart_emulation.so" \
    "$build/bench/zephra_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$results" --benchmark_out_format=json "$@" >/dev/null 2>"$build/bench-stderr.log"

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)," \
    "medians of $repetitions repetitions"
echo
awk -f bench/table.awk "$results"
