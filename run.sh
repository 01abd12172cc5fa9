#!/usr/bin/env bash
# Builds the panel and the virtual instrument, and opens the panel wired to
# the instrument. The instrument's log shows here; closing the panel stops it.
# Uses a demonstration configuration in the build tree: ~/.config is untouched.
#   ./run.sh          the window
#   ./run.sh --web    the browser panel on http://127.0.0.1:8080/ (opened in
#                     the desktop's browser where there is one)
set -euo pipefail
cd "$(dirname "$0")"
web=0
if [ "${1:-}" = --web ]; then
    web=1
    shift
fi
source scripts/packages.sh
scripts/install-deps.sh "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
cmake -S . -B build >/dev/null
if [ "$web" = 1 ]; then
    cmake --build build -j"$(nproc)" --target zephra-web zephra-sim
else
    cmake --build build -j"$(nproc)" --target zephra zephra-sim
fi

# Without a display the panel says so in one line; no instrument is needed.
if [ "$web" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    exec build/app/zephra "$@"
fi

demo="$PWD/build/demo-config"
# The link in the user's own runtime folder (never a shared one like /tmp),
# else beside the demonstration configuration.
link_dir="${XDG_RUNTIME_DIR:-$demo}"
[ -d "$link_dir" ] && [ -w "$link_dir" ] || link_dir="$demo"
link="$link_dir/zephra-sim.tty"
mkdir -p "$demo/zephra"
printf 'COM1 = %s\n' "$link" >"$demo/zephra/ports.conf"
printf '\x01\x00\x01\x00' >"$demo/zephra/ZEPHRA.SET" # port 1, beep on
if [ -L "$link" ]; then rm -f "$link"; fi # left by an instrument that was killed

build/sim/zephra-sim --link "$link" &
sim_pid=$!
stop_sim() {
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT

for _ in $(seq 50); do
    [ -L "$link" ] && break
    kill -0 "$sim_pid" 2>/dev/null || exit 1 # it has said why
    sleep 0.1
done
[ -L "$link" ] || { echo "run.sh: the virtual instrument did not start" >&2; exit 1; }

echo "Panel on COM1: = $link; the instrument logs each byte below."
if [ "$web" = 1 ]; then
    # No user at first: the server prints a one-time link that makes the
    # first admin (kept in build/demo-config/zephra/web-users).
    printed="$demo/zephra-web.out"
    XDG_CONFIG_HOME="$demo" build/web/zephra-web --listen 127.0.0.1:8080 "$@" >"$printed" &
    web_pid=$!
    trap 'kill -TERM "$web_pid" 2>/dev/null || true; wait "$web_pid" 2>/dev/null || true; stop_sim' EXIT
    for _ in $(seq 50); do
        grep -q serving "$printed" && break
        kill -0 "$web_pid" 2>/dev/null || exit 1
        sleep 0.1
    done
    cat "$printed"
    url=$(grep -oE 'http://[^ ]+#setup=[0-9a-f]+' "$printed" | head -n 1 || true)
    [ -n "$url" ] || url=http://127.0.0.1:8080/
    if command -v xdg-open >/dev/null && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
        xdg-open "$url" >/dev/null 2>&1 || true
    fi
    echo "Open $url in a browser; Ctrl+C ends the server and the instrument."
    status=0
    wait "$web_pid" || status=$?
    exit "$status"
fi
status=0
XDG_CONFIG_HOME="$demo" build/app/zephra "$@" || status=$?
exit "$status"
