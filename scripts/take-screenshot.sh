#!/usr/bin/env bash
# Takes docs/screenshot.png, the picture the AppStream metainfo and the README
# show: the panel built in build/, on a virtual X display with no window
# manager, in a configuration folder of its own whose ports lead nowhere.
# usage: scripts/take-screenshot.sh   (needs xvfb, xdotool and imagemagick)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/config/zephra" "$work/runtime"
chmod 700 "$work/runtime"
printf 'COM1 = %s/no-such-port\n' "$work" >"$work/config/zephra/ports.conf"
printf '\x01\x00\x00\x00' >"$work/config/zephra/ZEPHRA.SET" # port 1, no beep

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    build/app/zephra &
pids+=($!)
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^ORBECK ZEPHRA$' | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "take-screenshot.sh: the panel did not appear" >&2; exit 1; }
sleep 1 # let it paint
import -window "$window" "$work/shot.png"
convert "$work/shot.png" -strip docs/screenshot.png
file docs/screenshot.png
