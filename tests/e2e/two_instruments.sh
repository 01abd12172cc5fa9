#!/usr/bin/env bash
# End to end: two instruments' panels at once on one virtual X display,
# each with --instrument NAME, each wired to its own virtual instrument
# (zephra-sim) through its own ports.conf. Each shows its name in its title,
# has a window class of its own, sends only to its own instrument, and a
# port chosen in one leaves the other's settings file as it was.
# usage: two_instruments.sh PATH/TO/zephra PATH/TO/zephra-sim
set -euo pipefail
zephra=$1
sim=$2

source "$(cd "$(dirname "$0")" && pwd)/x_session.sh"
require_tools Xvfb xdotool xprop

fail() {
    echo "FAIL: $*"
    for name in A B; do
        echo "--- instrument $name:"; cat "$work/sim-$name.log" || true
        echo "--- panel $name:"; cat "$work/panel-$name.log" || true
    done
    exit 1
}

xvfb_screen=1280x1024x24 start_xvfb
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"

declare -A window panel_pid
for name in A B; do
    "$sim" --link "$work/sim-$name.tty" >"$work/sim-$name.log" 2>&1 &
    pids+=($!)
    folder="$work/config/zephra/BENCH-$name"
    mkdir -p "$folder"
    printf 'COM1 = %s\n' "$work/sim-$name.tty" >"$folder/ports.conf"
    printf '\x01\x00\x00\x00' >"$folder/ZEPHRA.SET"
done
# The panel without --instrument keeps its own files, untouched by both.
printf '\x03\x00\x01\x00' >"$work/config/zephra/ZEPHRA.SET"
for name in A B; do
    wait_for test -L "$work/sim-$name.tty" || fail "instrument $name made no link"
done

for name in A B; do
    env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
        "$zephra" --instrument "BENCH-$name" >"$work/panel-$name.log" 2>&1 &
    panel_pid[$name]=$!
    pids+=($!)
done
for name in A B; do
    find_window() {
        window[$name]=$(xdotool search --onlyvisible --name "^ORBECK ZEPHRA - BENCH-$name\$" | head -1)
        [ -n "${window[$name]}" ]
    }
    wait_for find_window || fail "no window titled 'ORBECK ZEPHRA - BENCH-$name'"
    class=$(xprop -id "${window[$name]}" WM_CLASS)
    [[ $class == *'"zephra-BENCH-'$name'"'* ]] || fail "panel $name's window class: $class"
done
echo "both panels open, each with its own title and window class"

# Both open where the panel first opens; side by side, each can be clicked.
xdotool windowmove --sync "${window[A]}" 20 20
xdotool windowmove --sync "${window[B]}" 640 20

# CHOP on panel A goes to instrument A only, then on B to B only.
log_has() { grep -Eq "^[0-9:.]+ +$2 " "$work/sim-$1.log"; }
click_chop() {
    local height menu_bar
    eval "$(xdotool getwindowgeometry --shell "${window[$1]}")"
    menu_bar=$((HEIGHT - 3630 / 15))
    xdotool mousemove --window "${window[$1]}" $(((120 + 120 + 855 / 2) / 15)) \
        $((menu_bar + (120 + 960 + 375 / 2) / 15)) click 1
}
click_chop A
wait_for log_has A 15 || fail "CHOP on panel A did not reach instrument A"
click_chop B
wait_for log_has B 15 || fail "CHOP on panel B did not reach instrument B"
[ "$(grep -Ec '^[0-9:.]+ +15 ' "$work/sim-A.log")" -eq 1 ] || fail "instrument A got B's CHOP"
echo "each panel sends to its own instrument"

# Choosing COM2: in panel A (OPTIONS, SET COM PORT, COM2: from the keyboard)
# writes A's settings file only.
xdotool windowfocus --sync "${window[A]}"
sleep 0.3
xdotool key alt+o
sleep 0.5
xdotool key Down Down Right
sleep 0.5
xdotool key Down Return
a_chose_com2() { [ "$(od -An -tx1 "$work/config/zephra/BENCH-A/ZEPHRA.SET" | tr -d ' ')" = 02000000 ]; }
wait_for a_chose_com2 || fail "A's settings: $(od -An -tx1 "$work/config/zephra/BENCH-A/ZEPHRA.SET")"
[ "$(od -An -tx1 "$work/config/zephra/BENCH-B/ZEPHRA.SET" | tr -d ' ')" = 01000000 ] \
    || fail "B's settings changed: $(od -An -tx1 "$work/config/zephra/BENCH-B/ZEPHRA.SET")"
[ "$(od -An -tx1 "$work/config/zephra/ZEPHRA.SET" | tr -d ' ')" = 03000100 ] \
    || fail "the panel's own settings changed"
echo "a port chosen in A is A's alone"

for name in A B; do
    kill -TERM "${panel_pid[$name]}"
    wait "${panel_pid[$name]}" 2>/dev/null || true
done
[ -f "$work/config/zephra/BENCH-A/window.conf" ] || fail "panel A kept no place of its own"
[ -f "$work/config/zephra/BENCH-B/window.conf" ] || fail "panel B kept no place of its own"
[ ! -e "$work/config/zephra/window.conf" ] || fail "an instrument's place went to the panel's own folder"
echo "PASS: two instruments side by side, each with its own settings, title and place"
