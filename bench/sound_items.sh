#!/usr/bin/env bash
# The menu's sound items, measured side by side with the program before them (BASE_REF), on a
# private desktop of their own: Xvfb, openbox, a trayer notification area, a PulseAudio server
# with null sinks and a session bus without services.
#
#   bench/sound_items.sh     # about 4 minutes once both are built; updates the "Sound items"
#                            # section of bench/results.md (bench/run.sh runs it at its end)
#
#   menu          a right click (XTest) on the strip's bar until its menu is drawn: the first X
#                 Damage on the menu's window, counted from the press. The first opening of a start
#                 apart (the menu is made then), then the later ones; with 1 output (the server's
#                 own null sink) and with 8 (seven more null sinks), for this tree's strip and the
#                 one before the sound items
#   submenu       (this tree) in the open menu, Down, then Right: from Right until the outputs'
#                 submenu is drawn, with 8 outputs
#   switch        the default sink moved by pactl set-default-sink, between two sinks at 30% and
#                 80%, until the strip's first redraw (bench/probe.c redraw, from the command's
#                 return: the server has made the change and sent its report by then)
#   second start  with the strip hidden to its icon, another copy started (in a folder of its
#                 own): from just before its exec until the strip is viewable again and the second
#                 process has ended, through the session bus and, without one, the runtime folder
#
# Knobs (environment): ITEMS_RUNS (5) starts per case, MENU_OPENS (8) openings per start,
# SWITCHES (20), SECOND_STARTS (10); BASE_REF (3d33a45, the program before the sound items), built
# once in build-base/ (BASE_BIN names a program to take instead); BUILD_DIR (build-release/).
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../scripts/common.sh"
source "$root/bench/common.sh"
bench=$root/bench

runs=${ITEMS_RUNS:-5}
opens=${MENU_OPENS:-8}
switches=${SWITCHES:-20}
second_starts=${SECOND_STARTS:-10}
base_ref=${BASE_REF:-3d33a45}
build_dir=${BUILD_DIR:-$root/build-release}
strip_title="Регулятор звуку"

ensure_packages gcc dbus-daemon libxdamage-dev libxres-dev libxtst-dev libasound2-dev xdotool
build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF >/dev/null
base_bin=${BASE_BIN:-}
if [ -z "$base_bin" ]; then
    # The tree as it was, built beside this one and kept for the next run.
    base_src=$root/build-base/src-$base_ref
    if [ ! -d "$base_src" ]; then
        mkdir -p "$base_src"
        git -C "$root" archive "$base_ref" | tar -x -C "$base_src"
    fi
    cmake -S "$base_src" -B "$base_src/build" -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF >/dev/null
    cmake --build "$base_src/build" -j2 --target volume-strip >/dev/null
    base_bin=$base_src/build/volume-strip
fi

work=$(mktemp -d)
trap 'stop_program || true; stop_started; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
samples=$work/samples.tsv
: >"$samples"
running=
gcc -O2 -Wall -Wextra -o "$work/probe" "$bench/probe.c" $(pkg-config --cflags --libs x11 xdamage xtst xres alsa)
gcc -O2 -Wall -Wextra -o "$work/items_probe" "$bench/items_probe.c" $(pkg-config --cflags --libs x11 xdamage xtst xres)
probe=$work/probe
items=$work/items_probe

start_x "$work"
start_tray "$work"
start_sound "$work"
# The bus is handed to each start that is to have one; the others run without any.
start_bus "$work"
bus=$DBUS_SESSION_BUS_ADDRESS
export HOME=$work LC_ALL=C.UTF-8 LANG=C.UTF-8
unset XDG_CONFIG_HOME XDG_CURRENT_DESKTOP WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS 2>/dev/null || true

mkdir -p "$work/base" "$work/this" "$work/other"
cp "$base_bin" "$work/base/volume-strip"
cp "$build_dir/volume-strip" "$work/this/volume-strip"
cp "$build_dir/volume-strip" "$work/other/volume-strip"

# The extra outputs: seven null sinks, loaded and unloaded as a case needs them.
sink_modules=()
add_sinks() {
    local n
    for n in $(seq "$1"); do
        sink_modules+=("$(pactl load-module module-null-sink sink_name=bench_sink_$n \
            sink_properties=device.description=Sink-$n)")
    done
}
remove_sinks() {
    local m
    for m in "${sink_modules[@]}"; do pactl unload-module "$m" >/dev/null 2>&1 || true; done
    sink_modules=()
    pactl set-default-sink strip_null
}

# start NAME [ENV...]: the strip of $work/NAME, settings cleared, until its window is viewable.
start() {
    local name=$1
    shift
    rm -f "$work/$name/volume-strip.ini"
    (cd "$work/$name" && exec env "$@" ./volume-strip 2>>"$work/strip.log") &
    running=$!
    for _ in $(seq 200); do
        xwininfo -root -tree 2>/dev/null | grep -q "\"$strip_title\"" && break
        sleep 0.05
    done
    sleep 1
}

# The bar's middle, on a strip at the screen's origin.
bar_x=152 bar_y=11

# ---- the menu -----------------------------------------------------------------------------------

for outputs in 1 8; do
    remove_sinks
    [ "$outputs" -gt 1 ] && add_sinks $((outputs - 1))
    for round in $(seq "$runs"); do
        for name in base this; do
            start "$name" DBUS_SESSION_BUS_ADDRESS="$bus"
            args=(menu --pid "$running" --x $bar_x --y $bar_y --count "$opens")
            [ "$name" = this ] && [ "$outputs" -gt 1 ] && args+=(--submenu)
            "$items" "${args[@]}" >"$work/menu.out" 2>>"$work/probe.log" || true
            awk 'NR == 1 && $1 == "open" && $2 != "none" {print $2}' "$work/menu.out" |
                while read -r v; do record "$name" "first_$outputs" "$v"; done
            awk '$1 == "open" && $2 != "none" {if (++n > 1) print $2}' "$work/menu.out" |
                while read -r v; do record "$name" "open_$outputs" "$v"; done
            awk '$1 == "submenu" && $2 != "none" {print $2}' "$work/menu.out" |
                while read -r v; do record "$name" "submenu_$outputs" "$v"; done
            stop_program
        done
    done
done
remove_sinks

# ---- a switch -----------------------------------------------------------------------------------

add_sinks 1
pactl set-sink-volume strip_null 30%
pactl set-sink-volume bench_sink_1 80%
start this DBUS_SESSION_BUS_ADDRESS="$bus"
for i in $(seq "$switches"); do
    target=$([ $((i % 2)) -eq 1 ] && echo bench_sink_1 || echo strip_null)
    "$probe" redraw --pid "$running" --wait 2000 --settle 300 -- pactl set-default-sink "$target" \
        >"$work/switch.out" 2>>"$work/probe.log" || true
    v=$(awk '$1 == "latency" && $2 != "none" {print $2}' "$work/switch.out")
    if [ -n "$v" ]; then record this switch "$v"; else record this switch_missed 1; fi
done
stop_program
remove_sinks

# ---- a second start -----------------------------------------------------------------------------

# No mixer on PATH: the three items down from the top are the outputs, mute, and the hiding.
mkdir -p "$work/no-mixers"
for way in bus runtime; do
    env=(PATH="$work/no-mixers")
    if [ "$way" = bus ]; then env+=(DBUS_SESSION_BUS_ADDRESS="$bus"); fi
    start this "${env[@]}"
    for i in $(seq "$second_starts"); do
        # Hidden to its icon: "Згорнути в іконку", past the sound items.
        xdotool mousemove $bar_x $bar_y click 3
        sleep 0.5
        xdotool key Down Down Down Return
        sleep 0.5
        (cd "$work/other" && "$items" handover --pid "$running" --title "$strip_title" -- \
            env "${env[@]}" ./volume-strip) >"$work/handover.out" 2>>"$work/probe.log" || true
        v=$(awk '$1 == "both" {print $2}' "$work/handover.out")
        if [ -n "$v" ] && grep -q '^status 0$' "$work/handover.out"; then
            record this "second_$way" "$v"
            record this "second_${way}_gone" "$(awk '$1 == "gone" {print $2}' "$work/handover.out")"
        else
            record this "second_${way}_missed" 1
        fi
        [ -e "$work/other/volume-strip.ini" ] && record this second_wrote 1
        sleep 0.5
    done
    stop_program
done

# ---- the section --------------------------------------------------------------------------------

cell() {
    local s
    s=$(stats "$1" "$2") || true
    [ -n "$s" ] || { echo "-"; return; }
    read -r med lo hi n <<<"$s"
    echo "$(show "$med" ms) [$(show "$lo" ms)–$(show "$hi" ms)] ×$n"
}
count_of() { awk -F'\t' -v p="$1" -v m="$2" '$1==p && $2==m' "$samples" | wc -l; }
section=$(
    echo "## Sound items"
    echo
    echo "The menu's sound items (\`bench/sound_items.sh\`, $(date -u '+%Y-%m-%d %H:%M') UTC): this tree's"
    echo "strip ($(git -C "$root" describe --always --dirty 2>/dev/null || echo '?')) against the one before them"
    echo "(${BASE_BIN:+$BASE_BIN}${BASE_BIN:-$base_ref}), $runs starts each, $opens openings per start; medians in ms, lowest and"
    echo "highest in brackets, and how many. A menu is open once it is drawn (its first X Damage after the"
    echo "right click); the first opening of a start makes the menu."
    echo
    echo "| | before | this tree |"
    echo "|---|---|---|"
    for outputs in 1 8; do
        echo "| first opening, $outputs output$([ $outputs -gt 1 ] && echo s) | $(cell base first_$outputs) | $(cell this first_$outputs) |"
        echo "| later openings, $outputs output$([ $outputs -gt 1 ] && echo s) | $(cell base open_$outputs) | $(cell this open_$outputs) |"
    done
    echo "| the outputs' submenu drawn, 8 outputs | - | $(cell this submenu_8) |"
    echo "| a switch: the default moved until the strip redraws | - | $(cell this switch) |"
    echo "| a second start until the strip is shown and it has ended: session bus | - | $(cell this second_bus) |"
    echo "| the same without a bus: the runtime folder | - | $(cell this second_runtime) |"
    echo "| of which the second process's own run, session bus / runtime folder | - | $(cell this second_bus_gone) / $(cell this second_runtime_gone) |"
    echo
    echo "Targets:"
    echo
    echo "| target | measured | |"
    echo "|---|---|---|"
    for outputs in 1 8; do
        b=$(median base open_$outputs) t=$(median this open_$outputs)
        if [ -n "$b" ] && [ -n "$t" ]; then
            echo "| later openings within the time of the one before, $outputs output$([ $outputs -gt 1 ] && echo s) (≤ $(show "$b" ms) ms + max(1 ms, 10 %)) | $(show "$t" ms) ms | $(verdict "$t <= $(within_time_of "$b")") |"
        fi
        b=$(median base first_$outputs) t=$(median this first_$outputs)
        if [ -n "$b" ] && [ -n "$t" ]; then
            echo "| first opening within the time of the one before, $outputs output$([ $outputs -gt 1 ] && echo s) (≤ $(show "$b" ms) ms + max(1 ms, 10 %)) | $(show "$t" ms) ms | $(verdict "$t <= $(within_time_of "$b")") |"
        fi
    done
    hi=$(highest this switch)
    missed=$(count_of this switch_missed)
    [ -n "$hi" ] && echo "| a switch: the bar redrawn within 100 ms of the server's report, every switch | max $(show "$hi" ms) ms, $missed missed | $(verdict "$hi <= 100 && $missed == 0") |"
    wrote=$(count_of this second_wrote)
    missed=$(( $(count_of this second_bus_missed) + $(count_of this second_runtime_missed) ))
    echo "| a second start ends with 0 and writes nothing, every time | $missed failed, $wrote wrote | $(verdict "$missed == 0 && $wrote == 0") |"
)
echo "$section"

put_section "$section"
