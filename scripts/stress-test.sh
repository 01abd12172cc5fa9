#!/usr/bin/env bash
# Runs the CTest part of ./test.sh on a build that is already there (build/
# unless named) while stress-ng keeps every processor busy, as on a shared CI
# machine; exits with ctest's status. Further arguments go to ctest
# (-R tst_send, --repeat until-fail:3, ...).
#     scripts/stress-test.sh [BUILD_DIR] [CTEST_ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
    build=$1
    shift
fi
[ -f "$build/CTestTestfile.cmake" ] \
    || { echo "stress-test: no build in $build/: build it first (see ./test.sh)" >&2; exit 2; }
scripts/install-deps.sh stress-ng

workers=$(nproc)
stress=
stop_stress() {
    if [ -n "$stress" ]; then
        kill -TERM "$stress" 2>/dev/null || true
        wait "$stress" 2>/dev/null || true
        stress=
    fi
}
trap stop_stress EXIT
trap 'stop_stress; exit 130' INT
trap 'stop_stress; exit 143' TERM
trap 'stop_stress; exit 129' HUP
stress-ng --cpu "$workers" --quiet &
stress=$!
echo "stress-test: stress-ng --cpu $workers (process $stress) beside ctest in $build/"

status=0
ctest --test-dir "$build" --output-on-failure -j"$workers" "$@" || status=$?
stop_stress
echo "stress-test: ctest exited $status"
exit "$status"
