#!/usr/bin/env bash
# Builds the program and starts it. On a desktop it simply runs there, in that desktop's session.
# Without a display it starts a session bus of its own, a virtual X server with a window manager
# and a notification area on it, runs the strip there, saves a screenshot and says where. When no
# sound server answers, it starts a private one with a null sink (PulseAudio, or PipeWire: see
# choose_sound_server), which sees neither the display nor any bus. Ctrl-C stops everything it
# started.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages
build "$root/build"

work=$(mktemp -d)
strip_pid=
cleanup() {
    if [ -n "$strip_pid" ]; then
        kill "$strip_pid" 2>/dev/null || true  # closes the ordinary way: its place is saved
        wait "$strip_pid" 2>/dev/null || true
    fi
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

headless=
if [ -z "${DISPLAY:-}" ]; then
    headless=1
    start_bus "$work"
    start_x "$work"
    start_tray "$work"
    echo "Started a virtual X server on $DISPLAY."
fi
if ! pactl info >/dev/null 2>&1; then
    start_sound "$work"
    echo "Started a $(sound_server_name) server with a null sink (PULSE_SERVER=$PULSE_SERVER)."
fi

"$root/build/volume-strip" &
strip_pid=$!

if [ -n "$headless" ]; then
    # The strip is on screen once a window with its title is mapped.
    for _ in $(seq 100); do
        xwininfo -root -tree 2>/dev/null | grep -q '"Регулятор звуку"' && break
        sleep 0.1
    done
    sleep 0.5
    shot=$root/build/screenshot.png
    import -window root -crop 420x60+0+0 "$shot"
    echo "The strip is running on the virtual display; a screenshot of it is at $shot."
fi
echo "Press Ctrl-C to stop."
wait "$strip_pid" || true
strip_pid=
