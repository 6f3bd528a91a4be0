#!/usr/bin/env bash
# The Windows program's sound items and its second start under Wine, side by side with today's
# program (the main branch's, built here from `git archive main`, which has no outputs in its
# menu): how soon the context menu opens, with one output and with eight, and how soon a second
# start brings the strip hidden to its icon back into view, and is gone itself. On the desktop
# bench/windows.sh uses (Xvfb, openbox, trayer, a PulseAudio server of its own; the outputs are
# null sinks, which Wine's own endpoint, winepulse, lists by their descriptions), in the same
# Wine prefix (build-bench-windows/wineprefix), with Wine's desktop process kept running.
#
#   bench/windows-sound.sh    # about 4 minutes on 2 cores; writes the "Windows under Wine: the
#                             # sound items" section of bench/results.md
#
# Knobs (environment): ROUNDS (5) starts of each program and output count, each with OPENINGS (6)
# menus opened; STARTS (10) second starts; TODAY (main) the revision today's program is built from.
#
# What is measured:
#   menu     from the release of a right-button click on the strip's handle (XTest; the strip opens
#            its menu as the click ends) until the menu's pop-up window is mapped (bench/menu_probe.c
#            menu): today's program and this one, each with one output and with eight; every start
#            in a folder of its own, without settings; the order turns every round
#   second   the strip (this build) hidden to its icon through its menu (keyboard), then a second
#            copy started from another folder: from just before its exec until the strip's window is
#            viewable again, and until the second process has ended (bench/menu_probe.c shown),
#            with its exit status
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../scripts/common.sh"
source "$root/bench/common.sh"
wine_fixed_layout "$0" "$@"

bench=$root/bench
command_line="bench/windows-sound.sh"
for knob in ROUNDS OPENINGS STARTS TODAY; do
    [ -n "${!knob:-}" ] && command_line="$knob=${!knob} $command_line"
done
ROUNDS=${ROUNDS:-5}
OPENINGS=${OPENINGS:-6}
STARTS=${STARTS:-10}
TODAY=${TODAY:-main}
began=$(date +%s)
title="Регулятор звуку"

ensure_packages g++-mingw-w64-x86-64-posix wine wine64 gcc libxres-dev libxtst-dev xdotool

build_dir=$root/build-bench-windows
work=$build_dir/bench-sound
rm -rf "$work"
mkdir -p "$work/logs"
log=$work/logs/bench.log
samples=$work/samples.tsv
: >"$samples"

echo "bench: building this .exe and today's ($TODAY) in build-bench-windows/"
if ! build "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DSTRIP_TESTS=OFF >"$work/logs/build.log" 2>&1; then
    tail -40 "$work/logs/build.log" >&2
    exit 1
fi
today_rev=$(git -C "$root" rev-parse --short "$TODAY")
today_src=$build_dir/today-$today_rev/src
today_build=$build_dir/today-$today_rev/build
if [ ! -e "$today_build/volume-strip.exe" ]; then
    rm -rf "$build_dir/today-$today_rev"
    mkdir -p "$today_src"
    git -C "$root" archive "$TODAY" | tar -x -C "$today_src"
    if ! (cmake -S "$today_src" -B "$today_build" -DCMAKE_TOOLCHAIN_FILE="$today_src/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF && cmake --build "$today_build" -j2 --target volume-strip) \
        >"$work/logs/build-today.log" 2>&1; then
        tail -40 "$work/logs/build-today.log" >&2
        exit 1
    fi
fi
gcc -O2 -Wall -Wextra -Werror -o "$work/menu_probe" "$bench/menu_probe.c" $(pkg-config --cflags --libs x11 xtst)
probe=$work/menu_probe

declare -A exe_of=([strip]=$build_dir/volume-strip.exe [today]=$today_build/volume-strip.exe)

# ---- the private desktop and Wine ---------------------------------------------------------------

running=
start_wine_desktop "$build_dir/wineprefix"
start_keeper

# ---- helpers ------------------------------------------------------------------------------------

# outputs N: N null sinks in all, the first (the sound server's own) the default.
extra_sinks=()
outputs() {
    local want=$(($1 - 1)) id
    while ((${#extra_sinks[@]} > want)); do
        pactl unload-module "${extra_sinks[-1]}"
        unset 'extra_sinks[-1]'
    done
    while ((${#extra_sinks[@]} < want)); do
        id=$(pactl load-module module-null-sink sink_name="bench_output_$((${#extra_sinks[@]} + 2))" \
            sink_properties=device.description="Bench-output-$((${#extra_sinks[@]} + 2))")
        extra_sinks+=("$id")
    done
}

strip_in_view() { [ -n "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null)" ]; }

wait_for() {
    local what=$1
    shift
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.05
    done
    echo "bench: $what did not come" | tee -a "$log" >&2
    return 1
}

# start NAME FOLDER: the program copied into a folder of its own (no settings), started, and in view.
start() {
    rm -rf "$2"
    mkdir -p "$2"
    cp "${exe_of[$1]}" "$2/volume-strip.exe"
    wine "$2/volume-strip.exe" >>"$work/logs/programs.log" 2>&1 &
    running=$!
    wait_for "the strip of $1" strip_in_view
}

# ---- the menu -----------------------------------------------------------------------------------

configs=(today:1 strip:1 today:8 strip:8)
for ((round = 1; round <= ROUNDS; round++)); do
    for ((k = 0; k < ${#configs[@]}; k++)); do
        config=${configs[$(((k + round - 1) % ${#configs[@]}))]}
        name=${config%:*}
        count=${config#*:}
        outputs "$count"
        if start "$name" "$work/$name"; then
            sleep 1
            "$probe" menu --x 5 --y 5 --count "$OPENINGS" >"$work/logs/menu.$config.$round.txt" 2>&1 || true
            while read -r what ms; do
                if [ "$what" = menu ]; then record "$name-$count" menu_ms "$ms"; else record "$name-$count" missed 1; fi
            done <"$work/logs/menu.$config.$round.txt"
            echo "$(date +%T) round $round: $config: $(tr '\n' ' ' <"$work/logs/menu.$config.$round.txt")" >>"$log"
        fi
        stop_program
        sleep 0.5
    done
    echo "bench: menu round $round of $ROUNDS done"
done
outputs 1

# ---- a second start -----------------------------------------------------------------------------

mkdir -p "$work/second"
cp "${exe_of[strip]}" "$work/second/volume-strip.exe"
start strip "$work/first"
sleep 1
for ((n = 1; n <= STARTS; n++)); do
    # "Згорнути в іконку", the sixth item from the menu's bottom.
    xdotool mousemove 5 5 click 3
    sleep 0.4
    xdotool key --delay 60 Up Up Up Up Up Up Return
    if ! wait_for "the strip hidden to its icon" eval '! strip_in_view'; then
        continue
    fi
    sleep 0.5
    "$probe" shown --title "$title" -- wine "$work/second/volume-strip.exe" >"$work/logs/second.$n.txt" 2>>"$log" || true
    read -r _ shown_ms <<<"$(grep '^shown' "$work/logs/second.$n.txt")"
    read -r _ gone_ms status <<<"$(grep '^gone' "$work/logs/second.$n.txt")"
    [ "$shown_ms" != none ] && record second shown_ms "$shown_ms"
    [ "$gone_ms" != none ] && record second gone_ms "$gone_ms"
    record second status "${status:-none}"
    echo "$(date +%T) second start $n: $(tr '\n' ' ' <"$work/logs/second.$n.txt")" >>"$log"
    [ -e "$work/second/volume-strip.ini" ] && record second wrote 1
    sleep 0.5
done
stop_program
[ -e "$work/first/volume-strip.ini" ] || true

# ---- results.md ---------------------------------------------------------------------------------

row() { # row LABEL PROGRAM METRIC
    local med lo hi n
    read -r med lo hi n < <(stats "$2" "$3" || true) || true
    if [ -n "${med:-}" ]; then
        echo "| $1 | $(show "$med") ($(show "$lo")–$(show "$hi")) | $n |"
    else
        echo "| $1 | – | 0 |"
    fi
}
missed() { awk -F'\t' -v p="$1" '$1 == p && $2 == "missed"' "$samples" | wc -l; }

table=$work/table.md
{
    echo "| measure | median, ms (lowest–highest) | runs |"
    echo "|---|---|---|"
    row "menu open, today's program, 1 output" today-1 menu_ms
    row "menu open, this program, 1 output" strip-1 menu_ms
    row "menu open, today's program, 8 outputs (not in its menu)" today-8 menu_ms
    row "menu open, this program, 8 outputs" strip-8 menu_ms
    row "second start: exec to the hidden strip in view" second shown_ms
    row "second start: exec to the second process gone" second gone_ms
} >"$table"

targets=$work/targets.md
{
    echo "| target | measured | |"
    echo "|---|---|---|"
    t=$(median today-1 menu_ms)
    for count in 1 8; do
        s=$(median "strip-$count" menu_ms)
        if [ -n "$s" ] && [ -n "$t" ]; then
            echo "| the menu with $count output$([ "$count" = 1 ] || echo s) opens within the time of today's (≤ $(show "$t") ms + max(1 ms, 10 %)) | $(show "$s") ms; missed $(missed "strip-$count") | $(verdict "$s <= $(within_time_of "$t") && $(missed "strip-$count") == 0") |"
        else
            echo "| the menu with $count outputs opens within the time of today's | no measurement | MISS |"
        fi
    done
    one=$(median strip-1 menu_ms)
    eight=$(median strip-8 menu_ms)
    if [ -n "$one" ] && [ -n "$eight" ]; then
        echo "| eight outputs open the menu within the time of one (≤ $(show "$one") ms + max(1 ms, 10 %)) | $(show "$eight") ms | $(verdict "$eight <= $(within_time_of "$one")") |"
    fi
    statuses=$(awk -F'\t' '$1 == "second" && $2 == "status" {print $3}' "$samples" | sort | uniq -c | awk '{printf "%s%s×%s", (NR > 1 ? ", " : ""), $2, $1}')
    bad=$(awk -F'\t' '$1 == "second" && $2 == "status" && $3 != "0"' "$samples" | wc -l)
    wrote=$(awk -F'\t' '$1 == "second" && $2 == "wrote"' "$samples" | wc -l)
    shown_n=$(stats second shown_ms | cut -d' ' -f4)
    echo "| every second start shows the strip, ends with 0 and writes nothing | shown in ${shown_n:-0} of $STARTS; exit statuses: ${statuses:-none}; settings files written: $wrote | $(verdict "${shown_n:-0} == $STARTS && $bad == 0 && $wrote == 0") |"
} >"$targets"

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
seconds=$(($(date +%s) - began))
section=$(
    echo "## Windows under Wine: the sound items and a second start"
    echo
    echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); \`$command_line\`, $((seconds / 60)) min $((seconds % 60)) s"
    echo "- Wine: $wine_version, 64-bit, the benchmark's own prefix, its server and desktop process kept running"
    echo "- machine: $(nproc) cores, ${cpu:-unknown CPU}; load average now $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "- programs: volume-strip.exe $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?') and today's, $TODAY at $today_rev (both Release, mingw-w64, static)"
    echo "- desktop: Xvfb, openbox, trayer; the outputs are PulseAudio null sinks, Wine's own endpoints (Wine has no policy configuration: the list shows, greyed, with its note)"
    echo "- runs: $ROUNDS starts of each program with 1 and with 8 outputs, the order turning every round, $OPENINGS menus opened in each; $STARTS second starts"
    echo
    echo "The menu's time runs from the release of a right-button click (XTest) to the map of its pop-up window (X"
    echo "events, \`bench/menu_probe.c\`): what the program does before the menu shows (the core asks the"
    echo "system for the sound settings, the Run key and the outputs as last listed; the view builds the"
    echo "menu and its submenu) and what Wine does to show it. A second start runs from just before the exec"
    echo "of \`wine volume-strip.exe\` (a copy in another folder) until the strip that was hidden to its icon"
    echo "is viewable again, and until the second process has ended."
    echo
    cat "$table"
    echo
    cat "$targets"
)
put_section "$section"
cat "$table"
echo
cat "$targets"
echo "bench: $((seconds / 60)) min $((seconds % 60)) s; the section of bench/results.md is written; logs in build-bench-windows/bench-sound/"
