#!/usr/bin/env bash
# Measures volume-strip against Debian's tray volume mixers (pnmixer, volumeicon, pasystray), all
# in one run on one private desktop: Xvfb, openbox, a trayer notification area, a PulseAudio null
# sink and a session bus (without services: no accessibility bus, no notification daemon).
#
#   bench/run.sh            # about 18 minutes on 2 cores; writes bench/results.md, whose last
#                           # sections come from bench/ends.sh (termination request to exit),
#                           # bench/windows.sh (the Windows program under Wine) and
#                           # bench/sound_items.sh (the menu with its outputs, a switch of output,
#                           # a second start)
#   STALL_ONLY=1 bench/run.sh   # only the stopped sound server's rows, printed; results.md is kept
#   LATE_ONLY=1 bench/run.sh    # only the rows of a sound server that comes after the strip,
#                               # printed; results.md is kept
#
# Knobs (environment): RUNS (7) starts per program, IDLE_RUNS (3) of them also measure idle,
# outside changes and clicks; IDLE_SECONDS (20); CHANGES (50); CG_RUNS (2) runs under callgrind
# with CG_CHANGES (20) changes each; STALL_RUNS (3) runs of the strip with its sound server stopped;
# LATE_RUNS (3) runs of the strip started before its sound server; BUILD_DIR (build-release/) where
# the strip is built. Work files (logs, callgrind dumps, profiles) go to bench/work/.
#
# Programs run one at a time and alternate (the order rotates every round). What is measured:
#   start      from just before exec until the program's first window is viewable (for the
#              strip, the window titled "Регулятор звуку"; for the others their first viewable
#              window, the tray icon), followed with X events by bench/probe.c
#   memory     Rss and Pss of /proc/PID/smaps_rollup two seconds after the window came, and Pss
#              counting only this desktop's processes as sharers (from /proc/PID/pagemap)
#   idle       utime+stime (/proc/PID/stat: every thread, ended ones too), run time
#              (/proc/PID/task/*/schedstat) and voluntary+nonvoluntary context switches
#              (/proc/PID/task/*/status), thread by thread, over IDLE_SECONDS; threads that start
#              or end in that time are counted too
#   change     the master volume of ALSA "default" alternating between 20% and 90%, each change
#              waited for (first X Damage on the program's windows, then 100 ms); cost over the
#              series per change, latency from the change to the first redraw
#   instructions  under callgrind: from exec to the window viewable (dumped when it is), and per
#              change over a series (zeroed before, dumped after)
#   click      (the strip) XTest click on "Звук +" at 276,11 until ALSA reports the new volume
#   no mixer   (the strip) start with PULSE_SERVER naming no server and ALSA_CONFIG_PATH naming an
#              empty file until the message box "Регулятор звуку QX" is viewable
#   stall      (the strip) with the sound server stopped (SIGSTOP: it keeps its socket and takes
#              connections, and answers nothing): 7 XTest clicks on "Звук +" 700 ms apart, and the
#              5 s after them (the writes go unanswered, the volume is lost, the server is looked
#              for again), while the strip's window is pinged with _NET_WM_PING, one ping at a
#              time; the longest round trip is the longest the event loop was held. Also the start
#              with the server stopped, until the strip is viewable
#   late       (the strip) started with no sound server yet (PULSE_SERVER naming a socket in a folder
#              that does not exist, ALSA_CONFIG_PATH an empty file), its "no mixer" box answered
#              (xdotool: a click on it and Return), the strip viewable and 1 s left to settle: what
#              it spends over the 3 s after, waiting (as idle); then the sound server is started in
#              that folder (scripts/sound-server.sh start, which returns once the server answers)
#              and its sink set to 50%, and the first X Damage on the strip's windows is timed from
#              that command's return (bench/probe.c redraw); a redraw that came while the command
#              still ran counts 0. Also that redraw counted from the command's start, and the
#              command's own time
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../scripts/common.sh"
source "$root/bench/common.sh"

bench=$root/bench
command_line="bench/run.sh"
for knob in RUNS IDLE_RUNS IDLE_SECONDS CHANGES CG_RUNS CG_CHANGES STALL_RUNS STALL_ONLY LATE_RUNS LATE_ONLY; do
    [ -n "${!knob:-}" ] && command_line="$knob=${!knob} $command_line"
done
RUNS=${RUNS:-7}
IDLE_RUNS=${IDLE_RUNS:-3}
IDLE_SECONDS=${IDLE_SECONDS:-20}
CHANGES=${CHANGES:-50}
CG_RUNS=${CG_RUNS:-2}
CG_CHANGES=${CG_CHANGES:-20}
STALL_RUNS=${STALL_RUNS:-3}
STALL_ONLY=${STALL_ONLY:-}
LATE_RUNS=${LATE_RUNS:-3}
LATE_ONLY=${LATE_ONLY:-}
build_dir=${BUILD_DIR:-$root/build-release}
# Only some rows: the strip alone, the other sections not run.
only=$STALL_ONLY$LATE_ONLY
if [ -n "$only" ]; then
    RUNS=0 IDLE_RUNS=0 CG_RUNS=0
    [ -n "$STALL_ONLY" ] || STALL_RUNS=0
    [ -n "$LATE_ONLY" ] || LATE_RUNS=0
fi
[ "$IDLE_RUNS" -le "$RUNS" ] || IDLE_RUNS=$RUNS

strip_title="Регулятор звуку"
box_title="Регулятор звуку QX"

# ---- what it needs ------------------------------------------------------------------------------

ensure_packages gcc perl valgrind dbus-daemon libxdamage-dev libxres-dev libxtst-dev libasound2-dev \
    xdotool
# The others are compared when they can be had; one that cannot be installed is left out.
if [ -z "$only" ]; then
    for peer in pnmixer volumeicon-alsa pasystray; do
        ensure_packages "$peer" || echo "bench: $peer could not be installed; it is left out" >&2
    done
fi

build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF

rm -rf "$bench/work"
work=$bench/work
mkdir -p "$work/logs" "$work/callgrind" "$work/profiles" "$work/home" "$work/strip"
log=$work/logs/bench.log
samples=$work/samples.tsv
: >"$samples"

gcc -O2 -Wall -Wextra -o "$work/probe" "$bench/probe.c" \
    $(pkg-config --cflags --libs x11 xdamage xtst xres alsa)
probe=$work/probe

# The strip in a folder of its own, so each start finds no settings and opens at 0,0.
cp "$build_dir/volume-strip" "$work/strip/volume-strip"
: >"$work/no-mixer.conf"

programs=(volume-strip)
if [ -z "$only" ]; then
    for peer in pnmixer volumeicon pasystray; do
        command -v "$peer" >/dev/null 2>&1 && programs+=("$peer")
    done
fi

# ---- the private desktop ------------------------------------------------------------------------

running=
late_dir=

cleanup() {
    stop_program || true
    stop_late_sound
    continue_sound
    stop_started
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A session bus of our own, without any service to start: every program finds a bus at once.
start_bus "$work"
start_x "$work"
start_tray "$work"
tray_pid=${started_pids[-1]}
start_sound "$work"

export HOME=$work/home LC_ALL=C.UTF-8 LANG=C.UTF-8
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME SESSION_MANAGER \
    DESKTOP_SESSION XDG_CURRENT_DESKTOP WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME 2>/dev/null || true

# A notification area that crashed is started again, or the others' icons never show.
ensure_tray() {
    if ! alive "$tray_pid"; then
        echo "bench: the notification area had gone; starting it again" | tee -a "$log" >&2
        start_tray "$work"
        tray_pid=${started_pids[-1]}
    fi
}

# ---- helpers ------------------------------------------------------------------------------------

# record_idle NAME PREFIX PID SECONDS REPORT: what the program spends over SECONDS (probe idle, its
# output kept in REPORT), recorded as PREFIX_ticks_ms, _cpu_us, _ctx and _threads.
record_idle() {
    local name=$1 prefix=$2 report=$5
    "$probe" idle --pid "$3" --seconds "$4" >"$report"
    record "$name" "${prefix}_ticks_ms" "$(awk '$1=="ticks_ms"{print $2}' "$report")"
    record "$name" "${prefix}_cpu_us" "$(awk '$1=="run_ns"{printf "%.1f", $2/1000}' "$report")"
    record "$name" "${prefix}_ctx" "$(awk '$1=="ctx"{print $2}' "$report")"
    record "$name" "${prefix}_threads" "$(awk '$1~/^threads_/{n+=$2} END{print n+0}' "$report")"
}

command_of() {
    case $1 in
        volume-strip) echo "$work/strip/volume-strip" ;;
        *) command -v "$1" ;;
    esac
}

# launch TITLE TIMEOUT COMMAND... : sets launched_pid, launched_window and launched_ms; false when
# no window came.
launch() {
    local title=$1 timeout=$2
    shift 2
    local out=$work/launch.out
    rm -f "$out" "$work/strip/volume-strip.ini"
    local args=(--out "$out" --timeout "$timeout")
    [ -n "$title" ] && args+=(--title "$title")
    "$probe" launch "${args[@]}" -- "$@" >>"$work/logs/programs.log" 2>&1 &
    launched_pid=$!
    running=$launched_pid
    local limit=$(( (timeout + 5) * 20 ))
    for _ in $(seq "$limit"); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    local line
    line=$(cat "$out" 2>/dev/null || true)
    case $line in
        "$launched_pid "*)
            read -r _ launched_window launched_ms first_window_ms start_cpu_ms <<<"$line"
            return 0
            ;;
    esac
    echo "bench: no window from $* (${line:-nothing})" | tee -a "$log" >&2
    return 1
}

# Reads "TICKS_MS RUN_NS CTX RSS_KB PSS_KB USS_KB ANON_KB THREADS" of a pid into the u_ variables.
usage_now() {
    read -r u_ticks u_ns u_ctx u_rss u_pss u_uss u_anon u_threads < <("$probe" stat "$1")
}

# Rss and Pss (KiB) of a process, added up by the file mapped, largest Rss first.
memory_by_file() {
    awk '/^[0-9a-f]+-[0-9a-f]+ / { file = NF >= 6 ? $6 : "[anonymous]"; next }
         $1 == "Rss:" { rss[file] += $2 }
         $1 == "Pss:" { pss[file] += $2 }
         $1 == "Private_Clean:" || $1 == "Private_Dirty:" { own[file] += $2 }
         $1 == "Anonymous:" { anon[file] += $2 }
         END { for (f in rss) printf "%8d %8d %8d %8d  %s\n", rss[f], pss[f], own[f], anon[f], f }' \
        "/proc/$1/smaps" |
        sort -rn | awk 'NR <= 15'
}

# The desktop's own processes (X server, window manager, notification area, bus, sound server).
desktop_pids() {
    local pid
    for pid in "${started_pids[@]}"; do alive "$pid" && echo "$pid"; done
    cat "$work/sound/pulse/pid" 2>/dev/null || true
}

set_volume() { pactl set-sink-volume @DEFAULT_SINK@ "$1" >/dev/null 2>&1 || true; }

# The desktop's sound server stopped (SIGSTOP), as one that hangs, and continued.
sound_pid() { "$root/scripts/sound-server.sh" pid "$work/sound"; }
stop_sound() { kill -STOP "$(sound_pid)"; }
continue_sound() {
    local pid
    if pid=$(sound_pid 2>/dev/null); then kill -CONT "$pid" 2>/dev/null || true; fi
}

# The sound server of the late rows, in a folder of its own ($late_dir), stopped if it runs.
stop_late_sound() {
    [ -n "$late_dir" ] || return 0
    "$root/scripts/sound-server.sh" stop "$late_dir" >/dev/null 2>&1 || true
    late_dir=
}

# viewable WINDOW: true while the window is mapped and all its ancestors are.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# answer_box WINDOW: clicks in the middle of a message box and presses Return, again until it has
# gone (the first click may come before the box takes input); false when it stays 20 s.
answer_box() {
    local w=$1 WIDTH HEIGHT
    for _ in $(seq 10); do
        viewable "$w" || return 0
        WIDTH=0 HEIGHT=0
        eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
        xdotool mousemove --window "$w" $((WIDTH / 2)) $((HEIGHT / 2)) click 1 >/dev/null 2>&1 || true
        xdotool key Return >/dev/null 2>&1 || true
        for _ in $(seq 20); do
            viewable "$w" || return 0
            sleep 0.1
        done
    done
    return 1
}

# strip_window PID: waits up to 10 s for the strip's own window of that process to be viewable.
strip_window() {
    timeout 10 xdotool search --sync --onlyvisible --pid "$1" --name "^$strip_title\$" >/dev/null 2>&1
}

# Records the lines "latency X" of a probe report as samples, and the series' totals.
record_series() {
    local name=$1 what=$2 report=$3 count=$4
    awk '$1=="latency" && $2!="none" {print $2}' "$report" | while read -r v; do
        record "$name" "${what}_latency_ms" "$v"
    done
    local n redraws
    n=$(awk '$1=="changes"||$1=="clicks"{print $2}' "$report")
    redraws=$(awk '$1=="redraws"||$1=="seen"{print $2}' "$report")
    record "$name" "${what}_seen_pct" "$(awk -v a="$redraws" -v b="$n" 'BEGIN{printf "%.0f", b ? 100*a/b : 0}')"
    if [ "$what" = change ]; then
        record "$name" change_cpu_us "$(awk -v c="$count" '$1=="run_ns"{printf "%.1f", $2/c/1000}' "$report")"
        record "$name" change_ticks_ms "$(awk -v c="$count" '$1=="ticks_ms"{printf "%.3f", $2/c}' "$report")"
        record "$name" change_ctx "$(awk -v c="$count" '$1=="ctx"{printf "%.2f", $2/c}' "$report")"
    fi
}

# ---- native runs --------------------------------------------------------------------------------

echo "bench: programs: ${programs[*]}; $RUNS rounds ($IDLE_RUNS with idle, changes and clicks)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$log"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# One start of each, not counted: the files it reads are then in the page cache for all.
for name in "${programs[@]}"; do
    ensure_tray
    if launch "" 60 "$(command_of "$name")"; then sleep 1; fi
    stop_program
done

# Every measured start: a notification area to dock in, the volume at 50%, and the window to wait
# for (the strip by its title; a peer's first window, its tray icon) in $title.
before_start() {
    ensure_tray
    set_volume 50%
    sleep 0.3
    title=
    if [ "$1" = volume-strip ]; then title=$strip_title; fi
}

count=${#programs[@]}
for ((round = 1; round <= RUNS; round++)); do
    for ((k = 0; k < count; k++)); do
        name=${programs[$(( (k + round - 1) % count ))]}
        before_start "$name"
        if ! launch "$title" 60 "$(command_of "$name")"; then
            stop_program
            continue
        fi
        pid=$launched_pid
        record "$name" start_ms "$launched_ms"
        record "$name" first_window_ms "$first_window_ms"
        record "$name" start_cpu_ms "$start_cpu_ms"
        sleep 2
        usage_now "$pid"
        record "$name" rss_kb "$u_rss"
        record "$name" pss_kb "$u_pss"
        record "$name" anon_kb "$u_anon"
        # shellcheck disable=SC2046
        record "$name" pss_desktop_kb "$("$probe" pss "$pid" $(desktop_pids))"
        if ((round == 1)); then
            memory_by_file "$pid" >"$work/profiles/$name.memory.txt" || true
        fi
        if ((round <= IDLE_RUNS)); then
            report=$work/logs/idle.$name.$round.txt
            record_idle "$name" idle "$pid" "$IDLE_SECONDS" "$report"

            report=$work/logs/changes.$name.$round.txt
            "$probe" changes --pid "$pid" --count "$CHANGES" --low 20 --high 90 \
                --wait 1000 --settle 100 >"$report" 2>>"$log" || true
            record_series "$name" change "$report" "$CHANGES"

            if [ "$name" = volume-strip ]; then
                report=$work/logs/clicks.$round.txt
                "$probe" click --pid "$pid" --count 7 --x 276 --y 11 --level 30 \
                    >"$report" 2>>"$log" || true
                record_series "$name" click "$report" 7
            fi
        fi
        echo "$(date +%T) round $round: $name started in $launched_ms ms" >>"$log"
        stop_program
    done
    # The strip with neither a sound server nor an ALSA mixer: the start until its message box shows.
    if PULSE_SERVER=unix:$work/no-server ALSA_CONFIG_PATH=$work/no-mixer.conf launch "$box_title" 60 "$work/strip/volume-strip"; then
        record volume-strip nomixer_start_ms "$launched_ms"
    fi
    stop_program
    echo "bench: round $round of $RUNS done"
done

# ---- a sound server that has stopped answering --------------------------------------------------

for ((round = 1; round <= STALL_RUNS; round++)); do
    before_start volume-strip
    if launch "$strip_title" 60 "$work/strip/volume-strip"; then
        sleep 1 # the level is known and drawn
        stop_sound
        report=$work/logs/stall.$round.txt
        "$probe" stall --pid "$launched_pid" --title "$strip_title" --x 276 --y 11 --count 7 \
            --gap 700 --after 5000 >"$report" 2>>"$log" || true
        continue_sound
        v=$(awk '$1=="longest"{print $2}' "$report")
        [ -n "$v" ] && record volume-strip stall_ms "$v"
    fi
    stop_program
    before_start volume-strip
    stop_sound
    if launch "$strip_title" 60 "$work/strip/volume-strip"; then
        record volume-strip stalled_start_ms "$launched_ms"
    fi
    continue_sound
    stop_program
    echo "bench: stopped sound server round $round of $STALL_RUNS done"
done

# ---- a sound server that comes after the strip --------------------------------------------------

mkdir -p "$work/late"
for ((round = 1; round <= LATE_RUNS; round++)); do
    before_start volume-strip
    # The folder is made only by the server's start: the strip waits for that folder too.
    late_dir=$work/late/$round
    late_server=unix:$late_dir/pulse/native
    if PULSE_SERVER=$late_server ALSA_CONFIG_PATH=$work/no-mixer.conf \
        launch "$box_title" 60 "$work/strip/volume-strip"; then
        pid=$launched_pid
        if ! answer_box "$launched_window"; then
            echo "bench: late round $round: the \"no mixer\" box stays" | tee -a "$log" >&2
        elif ! strip_window "$pid"; then
            echo "bench: late round $round: no strip after the box" | tee -a "$log" >&2
        else
            sleep 1
            report=$work/logs/late-wait.$round.txt
            record_idle volume-strip late_wait "$pid" 3 "$report"
            report=$work/logs/late.$round.txt
            if "$probe" redraw --pid "$pid" --wait 10000 --settle 200 -- sh -c \
                "'$root/scripts/sound-server.sh' start '$late_dir' >/dev/null &&
                 PULSE_SERVER='$late_server' pactl set-sink-volume @DEFAULT_SINK@ 50%" \
                >"$report" 2>>"$log"; then
                v=$(awk '$1=="latency"{print $2}' "$report")
                if [ "$v" = none ]; then
                    record volume-strip late_missed 1
                else
                    record volume-strip late_ms "$v"
                    record volume-strip late_from_start_ms "$(awk '$1=="from_start"{print $2}' "$report")"
                fi
                record volume-strip late_command_ms "$(awk '$1=="command_ms"{print $2}' "$report")"
            else
                echo "bench: late round $round: the sound server did not start" | tee -a "$log" >&2
            fi
        fi
    fi
    stop_program
    stop_late_sound
    echo "bench: late sound server round $round of $LATE_RUNS done"
done

# ---- instructions, under callgrind --------------------------------------------------------------

cg_total() { awk '/^(summary|totals):/ {print $2; exit}' "$1" 2>/dev/null; }

for ((round = 1; round <= CG_RUNS; round++)); do
    for ((k = 0; k < count; k++)); do
        name=${programs[$(( (k + round - 1) % count ))]}
        before_start "$name"
        out=$work/callgrind/$name.$round
        if ! launch "$title" 240 valgrind --tool=callgrind --callgrind-out-file="$out.%p" \
            "$(command_of "$name")"; then
            stop_program
            continue
        fi
        pid=$launched_pid
        callgrind_control --dump=viewable "$pid" >>"$log" 2>&1 || true
        for _ in $(seq 100); do [ -s "$out.$pid.1" ] && break; sleep 0.1; done
        ir=$(cg_total "$out.$pid.1")
        [ -n "$ir" ] && record "$name" start_ir "$ir"
        sleep 3
        report=$work/logs/cg-changes.$name.$round.txt
        "$probe" changes --pid "$pid" --count "$CG_CHANGES" --low 20 --high 90 \
            --wait 5000 --settle 300 \
            --before "callgrind_control --zero $pid >/dev/null 2>&1" \
            --after "callgrind_control --dump=changes $pid >/dev/null 2>&1" \
            >"$report" 2>>"$log" || true
        for _ in $(seq 100); do [ -s "$out.$pid.2" ] && break; sleep 0.1; done
        ir=$(cg_total "$out.$pid.2")
        [ -n "$ir" ] && record "$name" change_ir "$((ir / CG_CHANGES))"
        if [ "$round" = 1 ]; then
            callgrind_annotate --inclusive=yes "$out.$pid.1" >"$work/profiles/$name.start.txt" 2>&1 || true
            callgrind_annotate --inclusive=yes "$out.$pid.2" >"$work/profiles/$name.change.txt" 2>&1 || true
        fi
        echo "$(date +%T) callgrind round $round: $name done" >>"$log"
        stop_program
    done
    echo "bench: callgrind round $round of $CG_RUNS done"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- the table ----------------------------------------------------------------------------------

metrics=(
    "start_ms|start to window viewable, ms|ms"
    "first_window_ms|start to its first window created, ms|ms"
    "start_cpu_ms|start: CPU run time until window viewable (schedstat), ms|ms"
    "start_ir|start: instructions, exec to window viewable|ir"
    "rss_kb|RSS 2 s after start, KiB|kb"
    "pss_kb|PSS 2 s after start, KiB|kb"
    "pss_desktop_kb|PSS 2 s after start, pages shared only within this desktop, KiB|kb"
    "anon_kb|anonymous memory 2 s after start (heap, stacks, relocated data), KiB|kb"
    "idle_ticks_ms|idle ${IDLE_SECONDS} s: utime+stime, ms|ms"
    "idle_cpu_us|idle ${IDLE_SECONDS} s: run time (schedstat), µs|us"
    "idle_ctx|idle ${IDLE_SECONDS} s: context switches|n"
    "idle_threads|idle ${IDLE_SECONDS} s: threads started or ended|n"
    "change_cpu_us|per outside change: CPU run time (schedstat), µs|us"
    "change_ticks_ms|per outside change: utime+stime, ms|ms"
    "change_ctx|per outside change: context switches|n"
    "change_ir|per outside change: instructions|ir"
    "change_latency_ms|outside change to first redraw, ms|ms"
    "change_seen_pct|outside changes that were redrawn, %|pct"
    "click_latency_ms|click on \"Звук +\" to the mixer written, ms|ms"
    "click_seen_pct|clicks that reached the mixer, %|pct"
    "nomixer_start_ms|start with no mixer to the message box viewable, ms|ms"
    "stall_ms|sound server stopped, 7 clicks on \"Звук +\" and 5 s after: longest event-loop stall, ms|ms"
    "stalled_start_ms|start with the sound server stopped to window viewable, ms|ms"
    "late_wait_ticks_ms|no sound server yet, 3 s waiting for it: utime+stime, ms|ms"
    "late_wait_cpu_us|no sound server yet, 3 s waiting for it: run time (schedstat), µs|us"
    "late_wait_ctx|no sound server yet, 3 s waiting for it: context switches|n"
    "late_command_ms|sound server started after the strip: its start, until it answers at 50%, ms|ms"
    "late_from_start_ms|sound server started after the strip: its start to the bar redrawn, ms|ms"
    "late_ms|sound server started after the strip to the bar redrawn, ms|ms"
)

peers=("${programs[@]:1}")

# The best (lowest) peer median of a metric: "value name", or nothing.
best_peer() {
    local best= who= v p
    for p in "${peers[@]}"; do
        v=$(median "$p" "$1")
        [ -n "$v" ] || continue
        if [ -z "$best" ] || awk -v a="$v" -v b="$best" 'BEGIN{exit !(a < b)}'; then
            best=$v who=$p
        fi
    done
    [ -n "$best" ] && echo "$best $who"
}

table=$work/table.md
{
    printf '| measure | volume-strip'
    for p in "${peers[@]}"; do printf ' | %s' "$p"; done
    printf ' | volume-strip ÷ best peer |\n|---|---'
    for p in "${peers[@]}"; do printf '|---'; done
    printf '|---|\n'
    for entry in "${metrics[@]}"; do
        IFS='|' read -r key label unit <<<"$entry"
        line="| $label"
        any=
        for p in volume-strip "${peers[@]}"; do
            read -r med lo hi n < <(stats "$p" "$key" || true) || true
            if [ -n "${med:-}" ]; then
                any=1
                if [ "$n" -gt 1 ] && [ "$lo" != "$hi" ]; then
                    line+=" | $(show "$med" "$unit") ($(show "$lo" "$unit")–$(show "$hi" "$unit"))"
                else
                    line+=" | $(show "$med" "$unit")"
                fi
            else
                line+=" | –"
            fi
            med= lo= hi= n=
        done
        ratio="–"
        mine=$(median volume-strip "$key")
        if [ "$unit" != pct ] && [ -n "$mine" ] && best=$(best_peer "$key"); then
            read -r bv bw <<<"$best"
            if awk -v b="$bv" 'BEGIN{exit !(b > 0)}'; then
                ratio="$(awk -v a="$mine" -v b="$bv" 'BEGIN{printf "%.2f", a/b}') ($bw)"
            fi
        fi
        [ -n "$any" ] && echo "$line | $ratio |"
    done
} >"$table"

# ---- the targets --------------------------------------------------------------------------------

targets=$work/targets.md
{
    echo "| target | measured | |"
    echo "|---|---|---|"
    s=$(median volume-strip start_ms)
    if [ -n "$s" ] && best=$(best_peer start_ms); then
        read -r bv bw <<<"$best"
        echo "| start to strip viewable ≤ 0.75 × fastest peer ($bw $(show "$bv" ms) ms → ≤ $(awk -v b="$bv" 'BEGIN{printf "%.1f", 0.75*b}') ms) | $(show "$s" ms) ms | $(verdict "$s <= 0.75 * $bv") |"
    fi
    ir=$(median volume-strip start_ir)
    [ -n "$ir" ] && echo "| start: ≤ 100 M instructions from exec to strip viewable | $(show "$ir" ir) | $(verdict "$ir <= 100000000") |"
    for m in rss_kb pss_kb pss_desktop_kb; do
        v=$(median volume-strip $m)
        if [ -n "$v" ] && best=$(best_peer $m); then
            read -r bv bw <<<"$best"
            case $m in
                rss_kb) what=RSS ;;
                pss_kb) what="PSS (smaps_rollup)" ;;
                pss_desktop_kb) what="PSS shared only within this desktop" ;;
            esac
            echo "| $what ≤ lightest peer ($bw $(show "$bv" kb) KiB) | $(show "$v" kb) KiB | $(verdict "$v <= $bv") |"
        fi
    done
    # Idle must be nothing at all, in every run.
    for m in idle_ticks_ms idle_cpu_us idle_ctx idle_threads; do
        read -r med lo hi n < <(stats volume-strip $m || true) || true
        if [ -n "${med:-}" ]; then
            case $m in
                idle_ticks_ms) what="idle: 0 CPU time (utime+stime), every run" ;;
                idle_cpu_us) what="idle: 0 CPU time (schedstat run time), every run" ;;
                idle_ctx) what="idle: 0 context switches, every run" ;;
                idle_threads) what="idle: no thread started or ended, every run" ;;
            esac
            echo "| $what | max $(show "$hi" n) over $n runs | $(verdict "$hi == 0") |"
        fi
        med=
    done
    ir=$(median volume-strip change_ir)
    [ -n "$ir" ] && echo "| per outside change ≤ 0.5 M instructions | $(show "$ir" ir) | $(verdict "$ir <= 500000") |"
    v=$(median volume-strip change_cpu_us)
    if [ -n "$v" ] && best=$(best_peer change_cpu_us); then
        read -r bv bw <<<"$best"
        echo "| per outside change: CPU ≤ cheapest peer ($bw $(show "$bv" us) µs) | $(show "$v" us) µs | $(verdict "$v <= $bv") |"
    fi
    read -r med lo hi n < <(stats volume-strip stall_ms || true) || true
    if [ -n "${med:-}" ]; then
        echo "| sound server stopped: event loop never held 50 ms or more, every run | max $(show "$hi" ms) ms over $n runs | $(verdict "$hi < 50") |"
    fi
    med=
    # Every run must see the bar redrawn; one without a redraw within 10 s counts against it.
    read -r med lo hi n < <(stats volume-strip late_ms || true) || true
    missed=$(awk -F'\t' '$1=="volume-strip" && $2=="late_missed"' "$samples" | wc -l)
    if [ -n "${med:-}" ] || [ "$missed" -gt 0 ]; then
        measured="max $(show "${hi:-0}" ms) ms over ${n:-0} runs"
        [ "$missed" -gt 0 ] && measured+=", $missed without a redraw within 10 s"
        echo "| sound server that comes later: bar redrawn within 2000 ms of the server answering, every run | $measured | $(verdict "${hi:-0} <= 2000 && $missed == 0") |"
    fi
    med= hi= n=
} >"$targets"

if [ -n "$only" ]; then
    cat "$table"
    echo
    cat "$targets"
    echo
    echo "bench: ${STALL_ONLY:+STALL_ONLY }${LATE_ONLY:+LATE_ONLY }only: bench/results.md is left as it is; logs in bench/work/"
    exit 0
fi

# ---- results.md ---------------------------------------------------------------------------------

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
{
    echo "# volume-strip against Debian's tray volume mixers"
    echo
    echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- machine: $(nproc) cores, ${cpu:-unknown CPU}, $mem memory; $(uname -sr)"
    echo "- load average before / after: $load_before / $load_after (other work on the machine shows here)"
    echo "- command: \`$command_line\`"
    echo "- programs: volume-strip $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?') (Release), $(for p in "${peers[@]}"; do
        pkg=$p; [ "$p" = volumeicon ] && pkg=volumeicon-alsa
        printf '%s %s, ' "$p" "$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null)"; done | sed 's/, $//')"
    echo "- runs: $RUNS starts each, $IDLE_RUNS of them with ${IDLE_SECONDS} s idle, $CHANGES outside changes and (the strip) 7 clicks; $CG_RUNS under callgrind with $CG_CHANGES changes"
    echo "- desktop: Xvfb 1280×800, openbox, trayer, PulseAudio null sink (outside changes through ALSA \"default\" and its pulse plugin), a session bus without services"
    echo
    echo "Medians, with the lowest and highest run in brackets; latencies pool every change or click."
    echo "PSS from smaps_rollup divides a shared page among every process on the machine that maps it,"
    echo "also ones outside this benchmark (another Qt or GTK program running lowers it); the row after"
    echo "it divides only among the program and this desktop's X server, window manager, tray, bus and"
    echo "sound server, and does not move with what else runs."
    echo "The event loop's stall with the sound server stopped (SIGSTOP) is the longest round trip of"
    echo "_NET_WM_PING to the strip's window, pinged one ping at a time from just after each click on"
    echo "\"Звук +\" until 5 s after the last: Qt answers a ping from its event loop, so a ping waits"
    echo "out whatever holds the loop when it comes (the loop's own work included: drawing, a menu)."
    echo "The sound server that comes after the strip: the strip starts with none (its folder not made"
    echo "yet, ALSA given no mixer), its \"no mixer\" box is answered, and 1 s later what it spends"
    echo "waiting is taken over 3 s; then the server is started in that folder (the command returns once"
    echo "it answers, its sink then set to 50%) and the first X Damage on the strip's windows is timed"
    echo "from the command's return; a redraw that came while the command still ran counts 0, the row"
    echo "before it times the redraw from the command's start."
    echo "Lower is better everywhere. The last column divides volume-strip's median by the best peer's."
    echo
    cat "$table"
    echo
    echo "## Targets"
    echo
    cat "$targets"
    file=$work/profiles/volume-strip.memory.txt
    if [ -s "$file" ]; then
        echo
        echo "## volume-strip's memory by file mapped (round 1, 2 s after start, KiB)"
        echo
        echo "Private: pages no other process maps; Anon: of those, anonymous ones (heap, stacks, relocated"
        echo "data). Private pages of a library are clean pages read from its file that only this program uses."
        echo
        echo '```'
        echo "     Rss      Pss  Private     Anon  file"
        cat "$file"
        echo '```'
    fi
    for part in start change; do
        file=$work/profiles/volume-strip.$part.txt
        [ -s "$file" ] || continue
        echo
        echo "## Where volume-strip's instructions go: $part (callgrind, inclusive, top 30)"
        echo
        echo '```'
        awk '/file:function/ {on=1; getline; next} on && (!NF || ++n > 30) {exit} on {print}' "$file"
        echo '```'
    done
} >"$bench/results.md"

cat "$table"
echo
cat "$targets"
echo
echo "bench: written to bench/results.md; logs, callgrind dumps and profiles in bench/work/"

# How long a termination request takes to end the strip, in four kinds of session: a section of
# its own at the end of bench/results.md.
if [ -z "$STALL_ONLY" ]; then
    stop_program || true
    stop_started
    "$bench/ends.sh"
    "$bench/windows.sh"
    "$bench/sound_items.sh"
fi
