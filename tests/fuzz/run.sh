#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of
# seconds (default 60). New inputs collect in the build folder, never among
# the seeds; an input that breaks a target is kept there as crash-* and the
# script fails once every target has had its turn.
#   tests/fuzz/run.sh [seconds]
set -euo pipefail
seconds="${1:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${ZEPHRA_FUZZ_BUILD:-$root/build-fuzz}"
targets=(settings_file port_map help_text rfc2217 web_request)

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1:print_stacktrace=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
# The targets' scratch files live here, not in /tmp.
export TMPDIR="$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzz_$target for ${seconds}s"
    if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$here/corpus/$target" 2>"$build/fuzz_$target.log"; then
        tail -n 60 "$build/fuzz_$target.log"
        failed+=("$target")
    else
        grep -E '^(stat::number_of_executed_units|Done)' "$build/fuzz_$target.log" || true
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzzing broke: ${failed[*]} (inputs in $build/artifacts/)" >&2
    exit 1
fi
