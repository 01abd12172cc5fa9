#!/usr/bin/env bash
# The browser panel's figures beside the window's, from one run: the window's
# click and held-arrow benchmarks (zephra_bench), then bench/web_bench.mjs,
# printed as one table with the goals.
#   bench/side_by_side.sh
#   REPETITIONS=9 CLICKS=300 bench/side_by_side.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${REPETITIONS:-5}
build=build-bench
window_results=$build/side-by-side-window.json

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEPHRA_BUILD_TESTS=OFF \
    -DZEPHRA_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target zephra_bench zephra-web >/dev/null
if [ ! -d tests/web/browser/node_modules/puppeteer-core ]; then
    (cd tests/web/browser && npm ci --no-audit --no-fund --prefer-offline >/dev/null)
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg) at the start," \
    "window: medians of $repetitions repetitions"
"$build/bench/zephra_bench" --benchmark_filter='^BM_HeldKey_(Rate|ClickDelay)/' \
    --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$window_results" --benchmark_out_format=json >/dev/null \
    2>"$build/side-by-side-stderr.log"
ZEPHRA_WEB="$build/web/zephra-web" WINDOW_RESULTS="$window_results" node bench/web_bench.mjs
