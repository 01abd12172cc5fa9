#!/usr/bin/env bash
# End to end under a real window manager (openbox on a virtual X display):
# the boxes a user meets first, "WHICH SERIAL PORT?" at start-up and "SERIAL
# PORT ERROR" after a send with no port, are framed wide enough for their
# whole titles. The title is measured in the window manager's own title face
# (openbox's default: sans, bold, 8 points at the display's 96 dpi) and must
# fit beside the frame's four buttons (icon, iconify, maximise, close), each
# counted as wide as the title bar is high.
# usage: boxes_under_wm.sh PATH/TO/zephra
set -euo pipefail
zephra=$1

source "$(cd "$(dirname "$0")" && pwd)/x_session.sh"
require_tools Xvfb xdotool openbox xwininfo xprop convert fc-match

fail() {
    echo "FAIL: $*"
    echo "--- window manager:"; cat "$work/openbox.log" || true
    echo "--- panel output:"; cat "$work/panel.log" || true
    exit 1
}

start_xvfb -dpi 96

# Openbox with its default configuration and theme.
mkdir -p "$work/wm-config"
XDG_CONFIG_HOME="$work/wm-config" openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for wm_running || fail "openbox did not start"

# No settings file: the panel asks for a port at start-up, and a key then
# fails to send.
mkdir -p "$work/config/zephra" "$work/runtime"
chmod 700 "$work/runtime"
env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    "$zephra" >"$work/panel.log" 2>&1 &
pids+=($!)

title_font=$(fc-match -f '%{file}' 'sans:bold')

# Finds the box by its title; checks its frame against the title's width.
check_box() {
    local title=$1 pattern=$2
    find_box() { box=$(xdotool search --onlyvisible --name "$pattern" | head -1) && [ -n "$box" ]; }
    wait_for find_box || fail "no box titled '$title'"
    framed() { xprop -id "$box" _NET_FRAME_EXTENTS | grep -q '='; }
    wait_for framed || fail "openbox did not frame '$title'"

    local extents left right top bottom width frame text room
    extents=$(xprop -id "$box" _NET_FRAME_EXTENTS)
    read -r left right top bottom <<<"$(echo "${extents#*=}" | tr -d ',')"
    width=$(xwininfo -id "$box" | awk '/Width:/ {print $2}')
    frame=$((width + left + right))
    text=$(convert -density 96 -font "$title_font" -pointsize 8 label:"$title" -format '%w' info:)
    room=$((frame - 4 * top))
    echo "'$title': frame $frame px wide, title $text px, title bar $top px high"
    [ "$room" -ge "$text" ] || fail "'$title' is cut: $room px beside the buttons for $text px"

    xdotool windowactivate --sync "$box" key Return || fail "could not dismiss '$title'"
    gone() { ! xdotool search --onlyvisible --name "$pattern" >/dev/null; }
    wait_for gone || fail "'$title' stayed open"
}

check_box "WHICH SERIAL PORT?" '^WHICH SERIAL PORT\?$'

find_panel() { panel=$(xdotool search --onlyvisible --name '^ORBECK ZEPHRA$' | head -1) && [ -n "$panel" ]; }
wait_for find_panel || fail "the panel window did not appear"
eval "$(xdotool getwindowgeometry --shell "$panel")"
menu_bar=$((HEIGHT - 3630 / 15))
# CHOP: CONTROL at 120, 120; the key at 120, 960, 855 x 375 (twips).
xdotool mousemove --window "$panel" $(((120 + 120 + 855 / 2) / 15)) \
    $((menu_bar + (120 + 960 + 375 / 2) / 15)) click 1

check_box "SERIAL PORT ERROR" '^SERIAL PORT ERROR$'
echo "PASS: both boxes show their whole titles under openbox"
