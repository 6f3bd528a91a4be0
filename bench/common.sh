# What the benchmarks share: following the program under measure, recording samples, and reading
# them back into tables and verdicts. Source it after scripts/common.sh; set `samples` (the file
# samples go to) and `running` (the pid stop_program stops when given none) before use.

# A zombie counts as gone.
alive() {
    local state
    state=$(sed 's/.*) //' /proc/"$1"/stat 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# Asks a program to end, waits up to 5 s, then kills it; the one running when none is named.
stop_program() {
    local pid=${1:-$running}
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        alive "$pid" || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ "$pid" = "$running" ] && running=
    return 0
}

# Wine's desktop process (and its notification area) kept up between the programs' runs: a
# console program that waits on a pipe of ours until stop_keeper closes it. Needs `work`.
keeper=
keeper_fd=
start_keeper() {
    mkfifo "$work/keeper.in"
    wine cmd.exe <"$work/keeper.in" >/dev/null 2>&1 &
    keeper=$!
    exec {keeper_fd}>"$work/keeper.in"
}
stop_keeper() {
    if [ -n "$keeper_fd" ]; then
        exec {keeper_fd}>&-
        keeper_fd=
    fi
    if [ -n "$keeper" ]; then
        stop_program "$keeper"
        keeper=
    fi
}

# record PROGRAM METRIC VALUE
record() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$samples"; }

# "median min max n" of one program's metric.
stats() {
    awk -F'\t' -v p="$1" -v m="$2" '$1==p && $2==m {print $3}' "$samples" | sort -g |
        awk '{v[NR]=$1} END {
            if (NR == 0) exit
            med = NR % 2 ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
            printf "%s %s %s %d\n", med, v[1], v[NR], NR }'
}
median() { stats "$1" "$2" | cut -d' ' -f1; }
highest() { stats "$1" "$2" | cut -d' ' -f3; }

# show VALUE [UNIT]: integers and figures from 100 up whole, millions for instructions (ir), else
# three significant digits.
show() {
    awk -v v="$1" -v unit="${2:-}" 'BEGIN {
        if (unit == "ir") { printf "%.2f M", v / 1e6; exit }
        if (v >= 100 || v == int(v)) { printf "%.0f", v; exit }
        printf "%.3g", v }'
}

# verdict CONDITION: PASS when the awk condition holds, else MISS (a target not met).
verdict() { if awk "BEGIN{exit !($1)}"; then echo PASS; else echo MISS; fi; }

# The rule for "within the time of" another measure, in ms: no more than a millisecond, or a
# tenth, over it. Below a millisecond the difference is the X events' timing and the machine's.
within_time_of() { awk -v before="$1" 'BEGIN{printf "%s", before + (before * 0.1 > 1 ? before * 0.1 : 1)}'; }

# put_section SECTION: the section (its first line its "## " heading) replaces the one of that
# heading in bench/results.md from an earlier run, or goes at the end.
put_section() {
    local section=$1 results=$root/bench/results.md
    local heading=${section%%$'\n'*}
    if grep -qxF "$heading" "$results" 2>/dev/null; then
        section=$section heading=$heading awk '
            $0 == ENVIRON["heading"] { print ENVIRON["section"]; skip = 1; next }
            skip && /^## / { skip = 0; print "" }
            !skip' "$results" >"$results.new"
        mv "$results.new" "$results"
    else
        printf '\n%s\n' "$section" >>"$results"
    fi
}

# The Windows benchmarks' private desktop: an X server with a window manager, a notification
# area, a sound server, and the Wine server of the prefix given; on the way out the program under
# measure, the keeper, Wine and all these are stopped. Needs `work`; sets `wine_version`.
start_wine_desktop() {
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap stop_wine_desktop EXIT
    trap 'exit 130' INT TERM
    start_x "$work"
    start_tray "$work"
    start_sound "$work"
    start_wine
    wine_version=$(wine --version 2>/dev/null || echo unknown)
}
stop_wine_desktop() {
    stop_program || true
    stop_keeper || true
    wineserver -k 2>/dev/null || true
    stop_started
}
