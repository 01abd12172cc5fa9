# Sourced by the end-to-end scripts that run the panel on a virtual X display.
# Gives a work folder removed at exit, the processes started in it stopped
# at exit (add each pid to `pids`), wait_for, and start_xvfb, which exports
# DISPLAY. The sourcing script defines fail (what to show when a step fails).

# Skips the test (exit 77) unless each named tool is installed.
require_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 20 s for a command to succeed (a guard against hanging, not a
# speed check).
wait_for() {
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The virtual display: Xvfb picks a free display number and writes it. Extra
# arguments go to Xvfb; xvfb_screen sets the screen's size and depth.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1024x768x24}" "$@" -nolisten tcp \
        3>"$work/display" \
        2>"$work/xvfb.log" &
    pids+=($!)
    wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -1 "$work/display")"
}
