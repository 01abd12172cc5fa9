#!/usr/bin/env bash
# Takes docs/screenshot.png, the picture the AppStream metainfo and the README
# show: the panel built in build/, on a virtual X display with no window
# manager, in a configuration folder of its own whose ports lead nowhere.
# usage: scripts/take-screenshot.sh   (needs xvfb, xdotool and imagemagick)
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
    echo "take-screenshot.sh: $*" >&2
    exit 1
}
# shellcheck source=../tests/e2e/x_session.sh
. tests/e2e/x_session.sh

mkdir -p "$work/config/zephra" "$work/runtime"
chmod 700 "$work/runtime"
printf 'COM1 = %s/no-such-port\n' "$work" >"$work/config/zephra/ports.conf"
printf '\x01\x00\x00\x00' >"$work/config/zephra/ZEPHRA.SET" # port 1, no beep

start_xvfb

env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    build/app/zephra &
pids+=($!)
panel_window() {
    window=$(xdotool search --onlyvisible --name '^ORBECK ZEPHRA$' | head -1) && [ -n "$window" ]
}
wait_for panel_window || fail "the panel did not appear"
sleep 1 # let it paint
import -window "$window" "$work/shot.png"
convert "$work/shot.png" -strip docs/screenshot.png
file docs/screenshot.png
