#!/usr/bin/env bash
# Remakes the software centres' screenshot (screenshot.png beside this script) from a built
# program: the strip at a scale of 200 % on a private X server with a window manager and a
# notification area, its menu opened from the icon, its sound server's level at 60 %.
#
#   packaging/linux/make-screenshot.sh build/volume-strip
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"

[ $# -eq 1 ] || {
    echo "usage: $0 PROGRAM" >&2
    exit 2
}
program=$(realpath "$1")
work=$(mktemp -d)
trap 'stop_started; rm -rf "$work"' EXIT

fifo=$work/displayfd
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 960x540x24 -nolisten tcp 3>"$fifo" >"$work/xvfb.log" 2>&1 &
started_pids+=($!)
read -r number <"$fifo"
export DISPLAY=":$number"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
started_pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.1; done
xsetroot -solid '#35506b'
start_tray "$work"
start_sound "$work"
pactl set-sink-volume @DEFAULT_SINK@ 60%

# A copy of its own, its place (40, 40) saved beside it: "Розміщення" in Windows-1251.
cp "$program" "$work/volume-strip"
printf '[\xD0\xEE\xE7\xEC\xB3\xF9\xE5\xED\xED\xFF]\r\nTop=40\r\nLeft=40\r\n' >"$work/volume-strip.ini"
HOME=$work XDG_CONFIG_HOME=$work/config QT_SCALE_FACTOR=2 "$work/volume-strip" >"$work/strip.log" 2>&1 &
strip=$!
started_pids+=($strip)
for _ in $(seq 200); do
    xdotool search --onlyvisible --pid "$strip" >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 1
# The icon sits at the bottom-right corner, in the tray.
xdotool mousemove 938 527 click 3
sleep 1
import -window root -strip -define png:exclude-chunks=date,time "$(dirname "$0")/screenshot.png"
