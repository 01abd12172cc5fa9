#!/usr/bin/env bash
# End to end: the real panel on a virtual X display, wired through its port
# map to the virtual instrument. Keys are clicked with the mouse; the
# instrument's log must show each command byte, named and unflagged, and the
# byte the panel sends when its window closes.
# usage: panel_with_sim.sh PATH/TO/zephra PATH/TO/zephra-sim
set -euo pipefail
zephra=$1
sim=$2
here=$(cd "$(dirname "$0")" && pwd)

source "$here/x_session.sh"
require_tools Xvfb xdotool python3

fail() {
    echo "FAIL: $*"
    echo "--- instrument log:"; cat "$work/sim.log" || true
    echo "--- panel output:"; cat "$work/panel.log" || true
    exit 1
}

log_lines() { wc -l <"$work/sim.log"; }

start_xvfb

# The instrument, with a link the port map can name.
link="$work/zephra-sim.tty"
"$sim" --link "$link" >"$work/sim.log" 2>&1 &
pids+=($!)
sim_pid=$!
wait_for test -L "$link" || fail "the instrument did not make its link"

# The panel's configuration: COM1: is the instrument; port 1 chosen, no beep.
mkdir -p "$work/config/zephra" "$work/runtime"
chmod 700 "$work/runtime"
printf 'COM1 = %s\n' "$link" >"$work/config/zephra/ports.conf"
printf '\x01\x00\x00\x00' >"$work/config/zephra/ZEPHRA.SET"

env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    "$zephra" >"$work/panel.log" 2>&1 &
panel_pid=$!
pids+=("$panel_pid")

find_window() { window=$(xdotool search --onlyvisible --name '^ORBECK ZEPHRA$' | head -1) && [ -n "$window" ]; }
wait_for find_window || fail "the panel window did not appear"

# The client area starts under the menu bar: the window is the panel's
# 3630 twips (242 pixels) high plus the menu bar.
eval "$(xdotool getwindowgeometry --shell "$window")"
menu_bar=$((HEIGHT - 3630 / 15))
[ "$menu_bar" -gt 0 ] || fail "unexpected window height $HEIGHT"

# Clicks the middle of a key: its group's place and the key's rectangle in
# the group, in twips (15 make a pixel).
click_key() {
    local group_left=$1 group_top=$2 left=$3 top=$4 width=$5 height=$6
    local x=$((group_left / 15 + left / 15 + width / 15 / 2))
    local y=$((menu_bar + group_top / 15 + top / 15 + height / 15 / 2))
    xdotool mousemove --window "$window" "$x" "$y" click 1
}

# Expects the next line of the instrument's log to carry the code and names,
# with no flag.
lines_seen=1 # the device path
expect_logged() {
    local code=$1 names=$2
    lines_seen=$((lines_seen + 1))
    has_line() { [ "$(log_lines)" -ge "$lines_seen" ]; }
    wait_for has_line || fail "no byte arrived for code $code ($names)"
    local line
    line=$(sed -n "${lines_seen}p" "$work/sim.log")
    [[ "$line" =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\ +$code\ \ (.*)$ ]] \
        || fail "expected code $code, got: $line"
    [ "${BASH_REMATCH[1]}" = "$names" ] || fail "expected '$names' (unflagged), got: $line"
}

CONTROL="120 120"
DISPLAY_GROUP="2400 120"
WAVEFORM="120 1920"
VECTOR="4320 1920"

click_key $CONTROL 120 960 855 375 # CHOP
expect_logged 15 "CHOP"
click_key $WAVEFORM 2400 840 855 375 # MAG of WAVEFORM
expect_logged 20 "MAG (WAVEFORM)"
click_key $VECTOR 2160 240 855 375 # MAG of VECTOR
expect_logged 31 "MAG (VECTOR)"
click_key $CONTROL 120 360 855 375 # INPUT
expect_logged 14 "INPUT"
click_key $CONTROL 1200 360 855 375 # STORE: arms, sends nothing
click_key $DISPLAY_GROUP 1080 360 1095 375 # SIZE
expect_logged 72 "STORE then SIZE, STORE then GRAT up, STORE then GRAT down"

# Closing the window as a window manager would.
python3 "$here/close_window.py" "$window" || fail "could not ask the window to close"
expect_logged 70 "window closed"
panel_gone() { ! kill -0 "$panel_pid" 2>/dev/null; }
wait_for panel_gone || fail "the panel did not end after its window closed"
panel_status=0
wait "$panel_pid" || panel_status=$?
[ "$panel_status" -eq 0 ] || fail "the panel ended with status $panel_status"

kill -TERM "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
[ "$sim_status" -eq 0 ] || fail "the instrument ended with status $sim_status"
summary=$(tail -1 "$work/sim.log")
[ "$summary" = "zephra-sim: 6 bytes received, 0 flagged" ] || fail "summary: $summary"
[ ! -e "$link" ] || fail "the instrument left its link behind"
echo "PASS: 6 commands reached the instrument, none flagged"
