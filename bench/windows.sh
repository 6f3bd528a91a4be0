#!/usr/bin/env bash
# The Windows program under Wine, side by side with a floor: a bare Win32 program that puts up one
# window like the strip's (bench/floor_window.c: layered, topmost, tool, pop-up, 309×22, keyed on
# blue) and runs a message loop, nothing else. Both are built with mingw-w64 (cmake/mingw-w64.cmake)
# into build-bench-windows/, run one at a time and alternating (the order turns every round) on a
# private desktop: Xvfb, openbox, a trayer notification area and a PulseAudio null sink, which is
# what Wine's own audio endpoint (winepulse) reaches; the Wine prefix is the benchmark's own
# (build-bench-windows/wineprefix), its server kept running (wineserver -p) and warmed by wineboot.
#
#   bench/windows.sh        # about 7 minutes on 2 cores; writes the "Windows under Wine" section
#                           # at the end of bench/results.md (replacing the one of an earlier run)
#
# Knobs (environment): RUNS (7) measured starts of each with Wine's desktop running, each followed
# by IDLE_SECONDS (10) of idle after SETTLE_SECONDS (1); COLD_RUNS (RUNS) starts of each with Wine's
# desktop process not running. Work files (logs, samples, screenshots) go to build-bench-windows/bench/.
#
# What is measured:
#   size       the .exe's bytes, and the DLLs it imports (x86_64-w64-mingw32-objdump -p): each must
#              be the system's own, that is present in the prefix's C:\windows\system32, and none a
#              mingw runtime DLL
#   start      from just before exec of `wine X.exe` until the X window with the program's title is
#              viewable, followed with X events (Create/Map/ReparentNotify) by bench/probe.c, which
#              execs the command itself, so the process it follows is the program's: Wine's loader
#              keeps the pid, and the window's _NET_WM_PID and /proc/PID/comm (the .exe's name) are
#              checked against it. Wine runs every program's windows through its desktop process
#              (explorer.exe, which also holds the notification area) and ends that process about a
#              second after the last program has gone; so the starts are measured twice: with the
#              desktop running (kept by an idle cmd.exe reading a pipe, as when any other Windows
#              program runs; the target is on these), and with none running, the desktop started by
#              the program itself (Wine's first program of a session)
#   steps      where the strip's start goes beyond the floor's: the floor built with the program's
#              DLLs and manifest (bench/start_steps.cpp -DWITH_LIBRARIES), and with the default
#              output's endpoint volume opened before its window shows, as the program does
#              (-DWITH_ENDPOINT); started in the same rounds and the same rhythm, with Wine's
#              desktop running
#   idle       after the window came and SETTLE_SECONDS passed, over IDLE_SECONDS: utime+stime of
#              the program's process (/proc/PID/stat: every thread, ended ones too), run time
#              (/proc/PID/task/*/schedstat) and wake-ups (voluntary + involuntary context switches,
#              /proc/PID/task/*/status), thread by thread, threads that start or end counted too.
#              Threads that Wine names (wine_*: Wine 8 gives its own threads' descriptions to Linux)
#              are Wine's; the main thread and any unnamed one count as the program's own. Wine's
#              shared processes of the prefix (wineserver, explorer.exe, its services) are measured
#              over the same interval, as context: they are no part of the program
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../scripts/common.sh"
source "$root/bench/common.sh"
wine_fixed_layout "$0" "$@"

bench=$root/bench
command_line="bench/windows.sh"
for knob in RUNS COLD_RUNS IDLE_SECONDS SETTLE_SECONDS; do
    [ -n "${!knob:-}" ] && command_line="$knob=${!knob} $command_line"
done
RUNS=${RUNS:-7}
COLD_RUNS=${COLD_RUNS:-$RUNS}
IDLE_SECONDS=${IDLE_SECONDS:-10}
SETTLE_SECONDS=${SETTLE_SECONDS:-1}
began=$(date +%s)

strip_title="Регулятор звуку"
floor_title="Bench floor"
# The targets' limits.
size_limit=1500000 # bytes: 1.5 MB
start_factor=1.3

# ---- what it needs ------------------------------------------------------------------------------

ensure_packages g++-mingw-w64-x86-64-posix wine wine64 gcc libxres-dev libxdamage-dev libxtst-dev \
    libasound2-dev

build_dir=$root/build-bench-windows
work=$build_dir/bench
rm -rf "$work"
mkdir -p "$work/logs" "$work/strip" "$work/floor"
log=$work/logs/bench.log
samples=$work/samples.tsv
: >"$samples"

echo "bench: building the .exe (Release) and the floor in build-bench-windows/"
if ! build "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DSTRIP_TESTS=OFF >"$work/logs/build.log" 2>&1; then
    tail -40 "$work/logs/build.log" >&2
    exit 1
fi
# The C compiler of the same toolchain (cmake/mingw-w64.cmake), with the program's link options.
x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -static -municode -mwindows -s \
    -o "$build_dir/floor_window.exe" "$bench/floor_window.c"
# The steps, with the program's manifest (common controls 6, DPI awareness) built in as it has it.
echo '1 24 "volume-strip.manifest"' >"$work/manifest.rc"
x86_64-w64-mingw32-windres -I "$root/entry/windows" "$work/manifest.rc" -O coff -o "$work/manifest.o"
for step in libraries endpoint; do
    x86_64-w64-mingw32-g++-posix -O2 -Wall -Wextra -Werror -static -municode -mwindows -s \
        -DWITH_${step^^} -o "$build_dir/start_$step.exe" "$bench/start_steps.cpp" "$work/manifest.o" \
        -lcomctl32 -lshell32 -lole32
done
gcc -O2 -Wall -Wextra -o "$work/probe" "$bench/probe.c" \
    $(pkg-config --cflags --libs x11 xdamage xtst xres alsa)
probe=$work/probe

# Each in a folder of its own: the strip finds no settings there and opens at 0,0, as the floor does.
cp "$build_dir/volume-strip.exe" "$work/strip/volume-strip.exe"
cp "$build_dir/floor_window.exe" "$work/floor/floor_window.exe"

for step in libraries endpoint; do
    mkdir -p "$work/$step"
    cp "$build_dir/start_$step.exe" "$work/$step/start_$step.exe"
done

programs=(strip floor)
steps=(libraries endpoint)
declare -A exe_of=([strip]=$work/strip/volume-strip.exe [floor]=$work/floor/floor_window.exe
    [libraries]=$work/libraries/start_libraries.exe [endpoint]=$work/endpoint/start_endpoint.exe)
declare -A title_of=([strip]=$strip_title [floor]=$floor_title [libraries]=$floor_title [endpoint]=$floor_title)

# ---- the private desktop and Wine ---------------------------------------------------------------

running=
start_wine_desktop "$build_dir/wineprefix"

# ---- size and imports ---------------------------------------------------------------------------

record strip size_bytes "$(stat -c %s "$build_dir/volume-strip.exe")"
record floor size_bytes "$(stat -c %s "$build_dir/floor_window.exe")"

# "name yes|no" for each DLL the program imports: yes when the system has it.
system32=$WINEPREFIX/drive_c/windows/system32
imports=$(x86_64-w64-mingw32-objdump -p "$build_dir/volume-strip.exe" | awk '/DLL Name:/ {print $3}')
dll_list=
foreign_dlls=
for dll in $imports; do
    dll_list+="${dll_list:+, }$dll"
    lower=${dll,,}
    case $lower in
        libstdc++* | libgcc* | libwinpthread* | libssp* | libgomp* | *mingw*) foreign_dlls+=" $dll" ;;
        *) [ -n "$(find "$system32" -maxdepth 1 -iname "$lower" -print -quit)" ] || foreign_dlls+=" $dll" ;;
    esac
done

# ---- helpers ------------------------------------------------------------------------------------

# The processes of this prefix (Wine's loader or server, with our WINEPREFIX).
prefix_pids() {
    local file pid exe
    for file in $(grep -lzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null || true); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
        case $exe in */wine64 | */wine64-preloader | */wine | */wine-preloader | */wineserver*) echo "$pid" ;; esac
    done
}

# The pid of the prefix's running desktop process (explorer.exe), or nothing.
explorer_pid() {
    local pid
    for pid in $(prefix_pids); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = explorer.exe ] && alive "$pid" && echo "$pid" && return 0
    done
    return 0
}

clk_tck=$(getconf CLK_TCK)

# Lines "P PID TICKS_MS COMM" for each process and "T PID TID CTX TICKS_MS RUN_NS COMM" for each of
# its threads, of the pids given.
snapshot() {
    local p t
    for p in "$@"; do
        [ -d "/proc/$p/task" ] || continue
        for t in /proc/"$p"/task/*; do echo "$p ${t##*/}"; done
    done | awk -v hz="$clk_tck" '
        function first(f,   l) { l = ""; getline l < f; close(f); return l }
        function ticks(f,   s, n, parts, v) {
            s = first(f)
            if (s == "") return -1
            n = split(s, parts, ") ")
            split(parts[n], v, " ")
            return (v[12] + v[13]) * 1000 / hz
        }
        function ctx(f,   l, c, v) {
            c = 0
            while ((getline l < f) > 0) if (l ~ /ctxt_switches:/) { split(l, v, /[ \t]+/); c += v[2] }
            close(f)
            return c
        }
        {
            pid = $1; tid = $2; base = "/proc/" pid
            if (!(pid in seen)) {
                seen[pid] = 1
                pt = ticks(base "/stat")
                if (pt >= 0) printf "P %s %s %s\n", pid, pt, first(base "/comm")
            }
            d = base "/task/" tid
            tt = ticks(d "/stat")
            if (tt < 0) next
            split(first(d "/schedstat"), r, " ")
            printf "T %s %s %d %s %s %s\n", pid, tid, ctx(d "/status"), tt, r[1] + 0, first(d "/comm")
        }'
}

# What was spent between two snapshots, as "metric value" lines: the program's process (PROGRAM_PID)
# as a whole (ticks from its /proc/PID/stat, ended threads included) and split into its own threads
# and Wine's (named wine_*); Wine's shared processes by kind.
idle_diff() {
    awk -v prog="$3" '
        function rest(from,   s, i) { s = $from; for (i = from + 1; i <= NF; ++i) s = s " " $i; return s }
        function kind(pid, pcomm, tcomm) {
            if (pid == prog) return tcomm ~ /^wine_/ ? "wine" : "own"
            if (pcomm ~ /^wineserver/) return "wineserver"
            if (pcomm == "explorer.exe") return "explorer"
            if (pcomm ~ /^(start|cmd|conhost)\.exe$/) return "keeper"
            if (pcomm ~ /^(services|winedevice|plugplay|svchost|rpcss|wineboot)\.exe$/) return "services"
            return "own" # a process the program started
        }
        FNR == NR {
            if ($1 == "P") { pa[$2] = $3; pcomm[$2] = rest(4) }
            else if ($1 == "T") { k = $2 " " $3; ca[k] = $4; ta[k] = $5; ra[k] = $6; tca[k] = rest(7); tpa[k] = $2 }
            next
        }
        $1 == "P" {
            pcomm[$2] = rest(4)
            if ($2 == prog) prog_ticks = $3 - ($2 in pa ? pa[$2] : 0)
            next
        }
        $1 == "T" {
            k = $2 " " $3; now[k] = 1
            g = kind($2, pcomm[$2], rest(7))
            if (k in ca) { c = $4 - ca[k]; t = $5 - ta[k]; r = $6 - ra[k] }
            else { c = $4; t = $5; r = $6; if ($2 == prog) ++started }
            ctx[g] += c; tk[g] += t; run[g] += r
            if ($2 == prog) ++threads
        }
        END {
            for (k in ca) if (!(k in now) && tpa[k] == prog) ++ended
            printf "idle_ticks_ms %s\nidle_run_us %.1f\nidle_ctx %d\n", prog_ticks + 0, (run["own"] + run["wine"]) / 1000, ctx["own"] + ctx["wine"]
            printf "idle_own_ctx %d\nidle_own_run_us %.1f\nidle_own_ticks_ms %s\n", ctx["own"], run["own"] / 1000, tk["own"] + 0
            printf "idle_wine_ctx %d\nidle_wine_run_us %.1f\nidle_wine_ticks_ms %s\n", ctx["wine"], run["wine"] / 1000, tk["wine"] + 0
            printf "idle_threads %d\nthreads %d\n", started + ended, threads
            n = split("wineserver explorer services keeper", kinds, " ")
            for (i = 1; i <= n; ++i)
                printf "%s_ctx %d\n%s_run_us %.1f\n", kinds[i], ctx[kinds[i]], kinds[i], run[kinds[i]] / 1000
        }' "$1" "$2"
}

# launch NAME: sets launched_pid, launched_ms, first_window_ms, start_cpu_ms, launched_window;
# false when no window came.
launch() {
    local name=$1 out=$work/launch.out
    rm -f "$out" "$work/strip/volume-strip.ini"
    "$probe" launch --out "$out" --title "${title_of[$name]}" --timeout 60 -- wine "${exe_of[$name]}" \
        >>"$work/logs/programs.log" 2>&1 &
    launched_pid=$!
    running=$launched_pid
    for _ in $(seq 1300); do
        [ -s "$out" ] && break
        alive "$launched_pid" || { sleep 0.2; break; }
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
    echo "bench: no window from $name (${line:-nothing})" | tee -a "$log" >&2
    return 1
}

# The window's _NET_WM_PID and the process's name must be the program's: Wine's loader kept the pid.
check_process() {
    local name=$1 pid=$2 window=$3
    local exe_name net_pid comm
    exe_name=$(basename "${exe_of[$name]}")
    net_pid=$(xprop -id "$window" _NET_WM_PID 2>/dev/null | awk '{print $NF}')
    comm=$(cat "/proc/$pid/comm" 2>/dev/null || true)
    if [ "$net_pid" != "$pid" ] || [ "$comm" != "${exe_name:0:15}" ]; then
        echo "bench: $name: the window's _NET_WM_PID is ${net_pid:-none}, the process $pid is \"$comm\" ($(readlink "/proc/$pid/exe" 2>/dev/null))" |
            tee -a "$log" >&2
        return 1
    fi
}

# Waits until the prefix's desktop process has ended (Wine ends it when no program is left).
wait_desktop_gone() {
    for _ in $(seq 150); do
        [ -z "$(explorer_pid)" ] && return 0
        sleep 0.1
    done
    echo "bench: Wine's desktop process did not end" | tee -a "$log" >&2
    return 1
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$log"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- starts with no desktop process running -----------------------------------------------------

if ((COLD_RUNS > 0)); then
    for name in "${programs[@]}"; do # warm-up, not counted
        wait_desktop_gone || true
        launch "$name" && sleep 0.5
        stop_program
    done
    for ((round = 1; round <= COLD_RUNS; round++)); do
        for ((k = 0; k < ${#programs[@]}; k++)); do
            name=${programs[$(((k + round - 1) % ${#programs[@]}))]}
            wait_desktop_gone || true
            sleep 0.2
            if launch "$name"; then
                record "$name" cold_start_ms "$launched_ms"
                echo "$(date +%T) cold round $round: $name in $launched_ms ms" >>"$log"
                sleep 0.3
            fi
            stop_program
        done
    done
    echo "bench: $COLD_RUNS starts each with Wine's desktop started by the program done"
fi

# ---- starts with the desktop running, and idle --------------------------------------------------

# The keeper holds Wine's desktop process (and so its notification area) running between the
# starts, as any other running Windows program would.
start_keeper

for name in "${programs[@]}" "${steps[@]}"; do # warm-up, not counted; the first also starts the desktop
    launch "$name" && sleep 1
    stop_program
    sleep 0.5
done
desktop=$(explorer_pid)
[ -n "$desktop" ] || echo "bench: Wine's desktop process is not running" | tee -a "$log" >&2
desktop_restarts=0
busiest=

# The programs and the steps in one turn, the order turning every round. Every start follows the
# same: the one before it shown and idle for SETTLE_SECONDS + IDLE_SECONDS, then ended (a start
# right after another one is quicker, the machine still warm from it).
measured=("${programs[@]}" "${steps[@]}")
for ((round = 1; round <= RUNS; round++)); do
    for ((k = 0; k < ${#measured[@]}; k++)); do
        name=${measured[$(((k + round - 1) % ${#measured[@]}))]}
        sleep 0.3
        if ! launch "$name"; then
            stop_program
            continue
        fi
        pid=$launched_pid
        record "$name" start_ms "$launched_ms"
        if [ "$name" != strip ] && [ "$name" != floor ]; then
            sleep "$SETTLE_SECONDS" "$IDLE_SECONDS"
            echo "$(date +%T) round $round: $name in $launched_ms ms" >>"$log"
            stop_program
            continue
        fi
        record "$name" first_window_ms "$first_window_ms"
        record "$name" start_cpu_ms "$start_cpu_ms"
        check_process "$name" "$pid" "$launched_window" || record "$name" wrong_process 1
        sleep "$SETTLE_SECONDS"
        if ((round == 1)); then
            import -window root -crop 330x30+0+0 "$work/$name.png" 2>/dev/null || true
            for t in /proc/"$pid"/task/*; do cat "$t/comm"; done 2>/dev/null | sort | uniq -c |
                awk '{printf "%s%s ×%s", (NR > 1 ? ", " : ""), $2, $1}' >"$work/$name.threads" || true
        fi
        before=$work/idle.before after=$work/idle.after
        # shellcheck disable=SC2046
        snapshot $(prefix_pids) >"$before"
        sleep "$IDLE_SECONDS"
        # shellcheck disable=SC2046
        snapshot $( (prefix_pids; awk '$1 == "P" {print $2}' "$before") | sort -un) >"$after"
        idle_diff "$before" "$after" "$pid" >"$work/logs/idle.$name.$round.txt"
        while read -r metric value; do record "$name" "$metric" "$value"; done <"$work/logs/idle.$name.$round.txt"
        cat "$before" >"$work/logs/snapshot.$name.$round.before"
        cat "$after" >"$work/logs/snapshot.$name.$round.after"
        # Wine's busiest thread outside the program, with the drivers its process hosts.
        read -r b_pid b_comm b_ctx < <(awk -v prog="$pid" '
            FNR == NR { if ($1 == "T") c[$2 " " $3] = $4; next }
            $1 == "P" { comm[$2] = $4 }
            $1 == "T" && $2 != prog && ($2 " " $3) in c && $4 - c[$2 " " $3] > best {
                best = $4 - c[$2 " " $3]; who = $2 }
            END { if (best > 0) print who, comm[who], best }' "$before" "$after") || true
        if [ -n "${b_pid:-}" ]; then
            b_drivers=$(grep -o '[^/]*\.sys$' "/proc/$b_pid/maps" 2>/dev/null | sort -u | paste -sd, - | sed 's/,/, /g' || true)
            busiest="a thread of $b_comm${b_drivers:+ (hosting $b_drivers)}, $b_ctx wake-ups in ${IDLE_SECONDS} s"
        fi
        b_pid=
        now_desktop=$(explorer_pid)
        if [ "$now_desktop" != "$desktop" ]; then
            desktop_restarts=$((desktop_restarts + 1))
            desktop=$now_desktop
        fi
        echo "$(date +%T) round $round: $name in $launched_ms ms; idle: $(tr '\n' ' ' <"$work/logs/idle.$name.$round.txt")" >>"$log"
        stop_program
    done
    echo "bench: round $round of $RUNS done"
done
stop_keeper
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- the tables ---------------------------------------------------------------------------------

metrics=(
    "size_bytes|size of the .exe, bytes"
    "start_ms|start to window viewable, Wine's desktop running, ms"
    "first_window_ms|start to the program's first X window created, desktop running, ms"
    "start_cpu_ms|start: CPU run time of the process until its window is viewable (schedstat), ms"
    "cold_start_ms|start to window viewable, Wine's desktop started by the program, ms"
    "threads|threads in the process after start"
    "idle_ticks_ms|idle ${IDLE_SECONDS} s: utime+stime of the process, ms"
    "idle_run_us|idle ${IDLE_SECONDS} s: run time of the process (schedstat), µs"
    "idle_ctx|idle ${IDLE_SECONDS} s: wake-ups (context switches), all threads"
    "idle_own_ctx|idle ${IDLE_SECONDS} s: wake-ups of the program's own threads (main and unnamed)"
    "idle_wine_ctx|idle ${IDLE_SECONDS} s: wake-ups of Wine's threads in the process (wine_*)"
    "idle_threads|idle ${IDLE_SECONDS} s: threads started or ended"
    "wineserver_ctx|same interval, Wine's wineserver: wake-ups"
    "wineserver_run_us|same interval, Wine's wineserver: run time, µs"
    "explorer_ctx|same interval, Wine's explorer.exe (desktop, notification area): wake-ups"
    "explorer_run_us|same interval, Wine's explorer.exe: run time, µs"
    "services_ctx|same interval, Wine's services (services, winedevice, plugplay, svchost, rpcss): wake-ups"
)

table=$work/table.md
{
    echo "| measure | volume-strip.exe | floor | ratio |"
    echo "|---|---|---|---|"
    for entry in "${metrics[@]}"; do
        IFS='|' read -r key label <<<"$entry"
        line="| $label"
        any=
        for p in strip floor; do
            read -r med lo hi n < <(stats "$p" "$key" || true) || true
            if [ -n "${med:-}" ]; then
                any=1
                if [ "$n" -gt 1 ] && [ "$lo" != "$hi" ]; then
                    line+=" | $(show "$med") ($(show "$lo")–$(show "$hi"))"
                else
                    line+=" | $(show "$med")"
                fi
            else
                line+=" | –"
            fi
            med= lo= hi= n=
        done
        ratio="–"
        a=$(median strip "$key")
        b=$(median floor "$key")
        if [ -n "$a" ] && [ -n "$b" ] && awk -v b="$b" 'BEGIN{exit !(b > 0)}'; then
            ratio=$(awk -v a="$a" -v b="$b" 'BEGIN{printf "%.2f", a/b}')
        fi
        [ -n "$any" ] && echo "$line | $ratio |"
    done
} >"$table"

# Where the start goes: each step's median start, and what it adds to the one before.
steps_table=$work/steps.md
{
    echo "| start to window viewable, Wine's desktop running | median, ms | adds, ms |"
    echo "|---|---|---|"
    previous=
    for entry in "floor|the floor" "libraries|the floor with the program's DLLs and manifest (comctl32 6, shell32, ole32)" \
        "endpoint|that, and the default output's endpoint volume opened and read before it shows" \
        "strip|volume-strip.exe"; do
        IFS='|' read -r key label <<<"$entry"
        read -r med lo hi n < <(stats "$key" start_ms || true) || true
        if [ -n "${med:-}" ]; then
            adds="–"
            [ -n "$previous" ] && adds=$(awk -v a="$med" -v b="$previous" 'BEGIN{printf "%+.1f", a - b}')
            echo "| $label | $(show "$med") ($(show "$lo")–$(show "$hi")) | $adds |"
            previous=$med
        fi
        med=
    done
} >"$steps_table"

targets=$work/targets.md
{
    echo "| target | measured | |"
    echo "|---|---|---|"
    size=$(median strip size_bytes)
    echo "| the .exe at most 1.5 MB ($size_limit bytes) | $size bytes ($(awk -v s="$size" 'BEGIN{printf "%.2f", s/1048576}') MiB) | $(verdict "$size <= $size_limit") |"
    if [ -z "$foreign_dlls" ]; then
        echo "| it imports only the system's DLLs | $dll_list | PASS |"
    else
        echo "| it imports only the system's DLLs | $dll_list; not the system's:$foreign_dlls | MISS |"
    fi
    s=$(median strip start_ms)
    f=$(median floor start_ms)
    if [ -n "$s" ] && [ -n "$f" ]; then
        echo "| start to strip viewable at most $start_factor × the floor's median, Wine's desktop running (floor $(show "$f") ms → ≤ $(awk -v f="$f" -v k="$start_factor" 'BEGIN{printf "%.1f", k*f}') ms) | $(show "$s") ms ($(awk -v a="$s" -v b="$f" 'BEGIN{printf "%.2f", a/b}') ×) | $(verdict "$s <= $start_factor * $f") |"
    else
        echo "| start to strip viewable at most $start_factor × the floor's median | no measurement | MISS |"
    fi
    for m in idle_ticks_ms idle_run_us idle_ctx; do
        read -r med lo hi n < <(stats strip $m || true) || true
        case $m in
            idle_ticks_ms) what="idle: 0 CPU time (utime+stime of the process), every run" unit=" ms" ;;
            idle_run_us) what="idle: 0 CPU time (schedstat run time of every thread), every run" unit=" µs" ;;
            idle_ctx) what="idle: 0 wake-ups (context switches of every thread), every run" unit= ;;
        esac
        if [ -n "${med:-}" ]; then
            echo "| $what | max $(show "$hi")$unit over $n runs | $(verdict "$hi == 0") |"
        else
            echo "| $what | no measurement | MISS |"
        fi
        med=
    done
} >"$targets"

own_hi=$(highest strip idle_own_ctx)
wine_hi=$(highest strip idle_wine_ctx)
if [ "${own_hi:-1}" = 0 ]; then
    own_line="The program's own threads are idle: no wake-up and no CPU time in any run"
else
    own_line="The program's own threads are not idle: up to ${own_hi:-?} wake-ups in a run"
fi
if [ "${wine_hi:-1}" = 0 ]; then
    own_line+="; nor does any of Wine's threads in its process wake."
else
    own_line+="; Wine's threads in its process woke up to ${wine_hi:-?} times in a run."
fi

# ---- results.md ---------------------------------------------------------------------------------

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
mem=$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)
odd=
[ "$desktop_restarts" -gt 0 ] && odd+=" Wine's desktop process was started again $desktop_restarts times during the runs with it running."
if grep -q . <(awk -F'\t' '$2 == "wrong_process"' "$samples"); then
    odd+=" In some runs the window's _NET_WM_PID was not the process started (see build-bench-windows/bench/logs/bench.log)."
fi
seconds=$(($(date +%s) - began))

section=$(
    echo "## Windows under Wine"
    echo
    echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); \`$command_line\`, $((seconds / 60)) min $((seconds % 60)) s"
    echo "- Wine: $wine_version, 64-bit, a prefix of its own, its server kept running (\`wineserver -p\`), \`WINEDEBUG=-all\`"
    echo "- machine: $(nproc) cores, ${cpu:-unknown CPU}, $mem memory; $(uname -sr)"
    echo "- load average before / after: $load_before / $load_after (other work on the machine shows here)"
    echo "- programs: volume-strip.exe $(git -C "$root" describe --always --dirty 2>/dev/null || echo '?') (Release, mingw-w64, static); the floor, \`bench/floor_window.c\` (same toolchain, \`-static -municode\`): one layered, topmost, tool, pop-up window of 309×22 keyed on blue, shown, and a message loop"
    echo "- desktop: Xvfb 1280×800, openbox, trayer, PulseAudio null sink (the strip's volume is Wine's own endpoint, winepulse)"
    echo "- runs: one start of each not counted, then $RUNS starts each with Wine's desktop process running, each with ${IDLE_SECONDS} s idle after ${SETTLE_SECONDS} s; the two steps (\`bench/start_steps.cpp\`) in the same turn and rhythm, their starts only; $COLD_RUNS starts each of the strip and the floor with no desktop process running; one at a time, the order turning every round"
    echo
    echo "Start runs from just before exec of \`wine X.exe\` until the X window with the program's title is"
    echo "viewable (X events, \`bench/probe.c launch\`). Wine keeps the pid through its loader; the window's"
    echo "_NET_WM_PID and the process's name are checked against it. Wine runs all windows through its"
    echo "desktop process (explorer.exe, also the notification area), which it ends about a second after the"
    echo "last program has gone: with it running (kept by an idle \`cmd.exe\` reading a pipe) the start is the"
    echo "program's own, and the target is on it; without, the program waits for Wine to start it. Idle is"
    echo "/proc of the program's process, thread by thread: threads Wine names (wine_*) are Wine's, the main"
    echo "thread and unnamed ones the program's. Wine's shared processes are shown over the same interval as"
    echo "context: Wine's own background, not the program's. Medians, lowest and highest run in brackets;"
    echo "the ratio divides volume-strip.exe's median by the floor's."
    echo "Threads after start (as Linux names them, cut to 15 characters): volume-strip.exe: $(cat "$work/strip.threads" 2>/dev/null || echo '?');"
    echo "floor: $(cat "$work/floor.threads" 2>/dev/null || echo '?')."
    [ -z "$busiest" ] || echo "Wine's busiest thread in the last idle interval: $busiest."
    echo
    cat "$table"
    echo
    echo "Where the start goes: the floor built with what the program does before its window shows"
    echo "(\`bench/start_steps.cpp\`), started in the same rounds; the endpoint's step opens the endpoint in"
    echo "line, just before its window shows. The program reaches the endpoint on a thread of its own from"
    echo "its first line, while it makes its window, so part of that step's cost is hidden in the strip's"
    echo "line: from the endpoint's line to the strip's is the program's own work (its window, bar and"
    echo "pictures, the settings file, the notification icon) less what that thread hid."
    echo
    cat "$steps_table"
    echo
    cat "$targets"
    echo
    echo "$own_line$odd"
)

put_section "$section"

cat "$table"
echo
cat "$steps_table"
echo
cat "$targets"
echo
echo "$own_line$odd"
echo "bench: $((seconds / 60)) min $((seconds % 60)) s; the \"Windows under Wine\" section of bench/results.md is written; logs in build-bench-windows/bench/"
