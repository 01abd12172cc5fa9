#!/usr/bin/env bash
# End to end on Wayland: a headless Weston compositor, and the panel's
# Wayland test program on it (a click sends its code, the beep goes through
# the sound theme). Skipped only when the compositor cannot start here.
# usage: panel_on_wayland.sh PATH/TO/panel_on_wayland
set -euo pipefail
program=$1
SKIP=77

command -v weston >/dev/null || { echo "SKIP: weston is not installed"; exit "$SKIP"; }

work=$(mktemp -d)
weston_pid=
cleanup() {
    [ -z "$weston_pid" ] || kill "$weston_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/runtime"
mkdir "$work/config"
socket="zephra-test-$$"
XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
    weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    >"$work/weston.log" 2>&1 &
weston_pid=$!

# Up to 20 s for the compositor's socket (a guard against hanging).
for _ in $(seq 200); do
    [ -S "$work/runtime/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -S "$work/runtime/$socket" ]; then
    echo "SKIP: weston could not start:"
    cat "$work/weston.log"
    exit "$SKIP"
fi

env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY="$socket" \
    XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=wayland "$program"
