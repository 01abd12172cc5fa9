#!/usr/bin/env bash
# End to end under a real window manager (openbox on a virtual X display of
# the given size, Qt scaled by the given factor): the panel's frame opens
# fully on the screen. With "--more", also: the place the user left it is
# where it opens next, a place off every screen is not used, and HELP and
# PORT DEVICES... open beside the panel as its transient windows.
# usage: panel_placement.sh PATH/TO/zephra WIDTHxHEIGHT SCALE [--more]
set -euo pipefail
zephra=$1
screen=$2
scale=$3
more=${4:-}

source "$(cd "$(dirname "$0")" && pwd)/x_session.sh"
require_tools Xvfb xdotool openbox xwininfo xprop

fail() {
    echo "FAIL: $*"
    echo "--- window manager:"; cat "$work/openbox.log" || true
    echo "--- panel output:"; cat "$work/panel.log" || true
    exit 1
}

screen_width=${screen%x*}
screen_height=${screen#*x}
xvfb_screen=${screen}x24 start_xvfb -dpi 96

mkdir -p "$work/wm-config"
XDG_CONFIG_HOME="$work/wm-config" openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for wm_running || fail "openbox did not start"

# A port stored, so no box asks for one at start-up.
mkdir -p "$work/config/zephra" "$work/runtime"
chmod 700 "$work/runtime"
printf '\x01\x00\x00\x00' >"$work/config/zephra/ZEPHRA.SET"

start_panel() {
    env -u QT_QPA_PLATFORM QT_SCALE_FACTOR="$scale" XDG_CONFIG_HOME="$work/config" \
        XDG_RUNTIME_DIR="$work/runtime" "$zephra" >>"$work/panel.log" 2>&1 &
    panel_pid=$!
    pids+=("$panel_pid")
    find_panel() { panel=$(xdotool search --onlyvisible --name '^ORBECK ZEPHRA$' | head -1) && [ -n "$panel" ]; }
    wait_for find_panel || fail "the panel window did not appear"
}

stop_panel() {
    kill -TERM "$panel_pid"
    wait "$panel_pid" 2>/dev/null || true
}

# Sets frame_left, frame_top, frame_right, frame_bottom (one past the last
# pixel) of a window, once openbox has framed it.
measure_frame() {
    local window=$1 extents left right top bottom
    framed() { xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '='; }
    wait_for framed || fail "openbox did not frame window $window"
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS)
    read -r left right top bottom <<<"$(echo "${extents#*=}" | tr -d ',')"
    local info x y width height
    info=$(xwininfo -id "$window")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    width=$(awk '/Width:/ {print $2}' <<<"$info")
    height=$(awk '/Height:/ {print $2}' <<<"$info")
    frame_left=$((x - left))
    frame_top=$((y - top))
    frame_right=$((x + width + right))
    frame_bottom=$((y + height + bottom))
}

frame_on_screen() {
    measure_frame "$1"
    [ "$frame_left" -ge 0 ] && [ "$frame_top" -ge 0 ] && [ "$frame_right" -le "$screen_width" ] \
        && [ "$frame_bottom" -le "$screen_height" ]
}

start_panel
wait_for frame_on_screen "$panel" \
    || fail "the frame ($frame_left,$frame_top)-($frame_right,$frame_bottom) is not inside the ${screen} screen"
echo "frame at ($frame_left,$frame_top)-($frame_right,$frame_bottom) on ${screen} at scale $scale"
[ "$more" = "--more" ] || { stop_panel; echo "PASS: the panel opens fully on the screen"; exit 0; }

# The panel's own windows: transient for it, beside it, covering none of it.
panel_frame=("$frame_left" "$frame_top" "$frame_right" "$frame_bottom")
check_beside() {
    local title=$1 pattern=$2 window
    find_own() { window=$(xdotool search --onlyvisible --name "$pattern" | head -1) && [ -n "$window" ]; }
    wait_for find_own || fail "no window titled '$title'"
    xprop -id "$window" WM_TRANSIENT_FOR | grep -qi "window id # $(printf '0x%x' "$panel")" \
        || fail "'$title' is not transient for the panel: $(xprop -id "$window" WM_TRANSIENT_FOR)"
    beside() {
        frame_on_screen "$window" || return 1
        [ "$frame_left" -ge "${panel_frame[2]}" ] || [ "$frame_right" -le "${panel_frame[0]}" ] \
            || [ "$frame_top" -ge "${panel_frame[3]}" ] || [ "$frame_bottom" -le "${panel_frame[1]}" ]
    }
    wait_for beside || fail "'$title' ($frame_left,$frame_top)-($frame_right,$frame_bottom) covers the panel (${panel_frame[*]})"
    echo "'$title' at ($frame_left,$frame_top)-($frame_right,$frame_bottom), beside the panel"
    xdotool windowactivate --sync "$window" key Escape
    gone() { ! xdotool search --onlyvisible --name "$pattern" >/dev/null; }
    wait_for gone || fail "Escape did not close '$title'"
}
xdotool windowactivate --sync "$panel" key alt+h
check_beside "ZEPHRA HELP FILE" '^ZEPHRA HELP FILE$'
# OPTIONS opened from the keyboard; its last item is PORT DEVICES...
xdotool windowactivate --sync "$panel" key alt+o
sleep 0.5
xdotool key Up Return
check_beside "PORT DEVICES" '^PORT DEVICES$'

# Closing keeps the place; the next run opens there.
xdotool windowmove "$panel" 300 200
moved() { measure_frame "$panel"; [ "$frame_left" -ne "${panel_frame[0]}" ] || [ "$frame_top" -ne "${panel_frame[1]}" ]; }
wait_for moved || fail "openbox did not move the panel"
left_at=("$frame_left" "$frame_top")
stop_panel
place_file="$work/config/zephra/window.conf"
[ -f "$place_file" ] || fail "no window.conf after closing"
echo "saved: $(cat "$place_file")"
start_panel
same_place() { measure_frame "$panel"; [ "$frame_left" -eq "${left_at[0]}" ] && [ "$frame_top" -eq "${left_at[1]}" ]; }
wait_for same_place || fail "reopened at ($frame_left,$frame_top), left at (${left_at[*]})"
echo "reopened at ($frame_left,$frame_top), where it was left"
stop_panel

# A place off every screen (a screen since unplugged) is not used: the
# panel opens where it opens first.
printf 'place = 5000, 4000\n' >"$place_file"
start_panel
first_place() { measure_frame "$panel"; [ "$frame_left" -eq "${panel_frame[0]}" ] && [ "$frame_top" -eq "${panel_frame[1]}" ]; }
wait_for first_place || fail "a place off the screen gave ($frame_left,$frame_top), not (${panel_frame[0]},${panel_frame[1]})"
stop_panel
echo "PASS: placed on the screen, reopened where left, off-screen place not used, own windows beside"
