#!/usr/bin/env bash
# The start and the close with a settings file far larger than any the program writes: the
# program's own three values first, then SIZE_MIB of other lines, as a file that something else
# kept appending to would be; beside it, the same with the small file the program writes. Linux:
# the real program (Release) from just before exec until its window is viewable (bench/probe.c
# launch), and from a termination request (SIGTERM, as a logout sends it) to its exit. Windows,
# under Wine: the .exe from CreateProcess until its window is visible, and through the end of a
# session (WM_QUERYENDSESSION, then WM_ENDSESSION, which the system waits on) to its exit
# (bench/large_settings_probe.c). Every close saves the place to the file on disk (ext4 here, not
# a memory file system), or is refused; after each the large file must still hold every byte of
# its other lines, and whether it was replaced (a new inode) or left as it was is reported.
#
#   bench/large_settings.sh    # a few minutes; writes the "Large settings file" section of
#                              # bench/results.md (replacing the one of an earlier run)
#
# Knobs (environment): RUNS (5) starts and closes of each; SIZE_MIB (64); WINDOWS (1; 0: Linux
# only). Builds build-release/ and, for Windows, build-bench-windows/ (the programs only).
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/../scripts/common.sh"
source "$root/bench/common.sh"
bench=$root/bench
RUNS=${RUNS:-5}
SIZE_MIB=${SIZE_MIB:-64}
WINDOWS=${WINDOWS:-1}
[ "$WINDOWS" = 1 ] && wine_fixed_layout "$0" "$@"
# The target: neither the start nor the close with the large file takes a second, in any run.
limit_ms=1000

ensure_packages gcc libxres-dev libxdamage-dev libxtst-dev libasound2-dev
[ "$WINDOWS" = 1 ] && ensure_packages g++-mingw-w64-x86-64-posix wine wine64

build_dir=$root/build-bench-large
mkdir -p "$build_dir"
work=$(mktemp -d "$build_dir/run.XXXXXX")
samples=$work/samples.tsv
: >"$samples"
running=

echo "large settings: building the program (Release)"
build "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log" >&2; exit 1; }
gcc -O2 -Wall -Wextra -o "$work/probe" "$bench/probe.c" \
    $(pkg-config --cflags --libs x11 xdamage xtst xres alsa)
if [ "$WINDOWS" = 1 ]; then
    echo "large settings: building the .exe (Release) in build-bench-windows/"
    build "$root/build-bench-windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF >>"$work/build.log" 2>&1 ||
        { tail -40 "$work/build.log" >&2; exit 1; }
    x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -static -municode \
        -o "$work/large_settings_probe.exe" "$bench/large_settings_probe.c"
fi

export WINEPREFIX=$root/build-bench-windows/wineprefix WINEARCH=win64 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    stop_program || true
    [ "$WINDOWS" = 1 ] && { wineserver -k 2>/dev/null || true; }
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_x "$work"
start_tray "$work"
start_sound "$work"

# The files: the program's own text (Windows-1251), and the same followed by other lines.
python3 - "$work" "$SIZE_MIB" <<'EOF'
import sys
work, mib = sys.argv[1], int(sys.argv[2])
own = "[Розміщення]\r\nTop=40\r\nLeft=70\r\n[Стан]\r\nSnap=1\r\n".encode("cp1251")
open(f"{work}/small.ini", "wb").write(own)
lines, i, size = [own, "[Інше]\r\n".encode("cp1251")], 0, len(own)
while size < mib << 20:
    line = b"entry%d=a line of something else, %d\r\n" % (i, i * 7919)
    lines.append(line)
    size += len(line)
    i += 1
open(f"{work}/large.ini", "wb").write(b"".join(lines))
EOF
# What a close must leave of the large file: everything after the program's own lines.
own_size=$(stat -c %s "$work/small.ini")
tail -c +"$((own_size + 1))" "$work/large.ini" | sha256sum >"$work/large.rest"

# kept FILE KIND INODE_BEFORE: checks what a close left of the file and notes what it did with it.
kept() {
    local file=$1 kind=$2 inode=$3
    [ "$kind" = small ] && return 0
    [ "$(tail -c +"$((own_size + 1))" "$file" | sha256sum)" = "$(cat "$work/large.rest")" ] ||
        { echo "large settings: the large file lost bytes on the way" >&2; return 1; }
    if [ "$(stat -c %i "$file")" = "$inode" ]; then
        echo "left as it was" >>"$work/outcomes"
    else
        echo "saved, every other byte kept" >>"$work/outcomes"
    fi
}

strip_title="Регулятор звуку"

# ---- Linux ----------------------------------------------------------------------------------------

linux_run() {
    local kind=$1 folder=$work/linux-$kind
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$root/build-release/volume-strip" "$folder/"
    cp "$work/$kind.ini" "$folder/volume-strip.ini"
    sync "$folder/volume-strip.ini"
    local inode
    inode=$(stat -c %i "$folder/volume-strip.ini")
    local out=$work/launch.out
    rm -f "$out"
    (cd "$folder" && exec "$work/probe" launch --out "$out" --title "$strip_title" --timeout 60 \
        -- ./volume-strip) >>"$work/programs.log" 2>&1 &
    running=$!
    for _ in $(seq 1300); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    local pid window ms rest
    read -r pid window ms rest <"$out" || { echo "large settings: no window on Linux" >&2; return 1; }
    record "linux-$kind" start_ms "$ms"
    sleep 1
    local began=$EPOCHREALTIME
    kill -TERM "$running"
    wait "$running" 2>/dev/null || true
    local ended=$EPOCHREALTIME
    running=
    record "linux-$kind" close_ms "$(echo "($ended - $began) * 1000" | bc -l)"
    kept "$folder/volume-strip.ini" "$kind" "$inode"
}

# ---- Windows, under Wine ----------------------------------------------------------------------------

windows_run() {
    local kind=$1 folder=$work/windows-$kind
    rm -rf "$folder"
    mkdir -p "$folder"
    cp "$root/build-bench-windows/volume-strip.exe" "$folder/"
    cp "$work/$kind.ini" "$folder/volume-strip.ini"
    sync "$folder/volume-strip.ini"
    local inode line
    inode=$(stat -c %i "$folder/volume-strip.ini")
    line=$(timeout 180 wine "$work/large_settings_probe.exe" "Z:${folder//\//\\}\\volume-strip.exe" 2>>"$work/programs.log" |
        tr -d '\r') || { echo "large settings: the Windows run failed" >&2; return 1; }
    local start end exit
    read -r start end exit <<<"$line"
    record "windows-$kind" start_ms "$start"
    record "windows-$kind" close_ms "$end"
    record "windows-$kind" exit_ms "$exit"
    kept "$folder/volume-strip.ini" "$kind" "$inode"
}

if [ "$WINDOWS" = 1 ]; then
    start_wine
fi

for run in $(seq "$RUNS"); do
    echo "large settings: round $run of $RUNS"
    for kind in small large; do
        linux_run "$kind"
        [ "$WINDOWS" = 1 ] && windows_run "$kind"
    done
done

# ---- results ------------------------------------------------------------------------------------

cell() {
    local s
    s=$(stats "$1" "$2")
    [ -n "$s" ] || { echo "–"; return; }
    read -r med low high _ <<<"$s"
    echo "$(show "$med") ($(show "$low")–$(show "$high"))"
}
rows=(
    "Linux: exec to the window viewable|linux-%s|start_ms"
    "Linux: SIGTERM to the exit, through the save|linux-%s|close_ms"
)
[ "$WINDOWS" = 1 ] && rows+=(
    "Wine: CreateProcess to the window visible|windows-%s|start_ms"
    "Wine: the end of the session (WM_QUERYENDSESSION + WM_ENDSESSION), through the save|windows-%s|close_ms"
    "Wine: the end of the session to the exit|windows-%s|exit_ms"
)
targets=()
for row in "${rows[@]}"; do
    IFS='|' read -r _ program metric <<<"$row"
    targets+=("$(printf "$program" large) $metric")
done
worst=0
for t in "${targets[@]}"; do
    h=$(highest $t)
    worst=$(awk -v a="$worst" -v b="${h:-0}" 'BEGIN { print (b > a ? b : a) }')
done
size_bytes=$(stat -c %s "$work/large.ini")

section=$(
    echo "## Large settings file"
    echo
    echo "The start and the close with a settings file of $size_bytes bytes (the program's three values, then"
    echo "other lines) against the program's own file of $own_size bytes, each close saving the place to ext4 (or"
    echo "refused); $RUNS runs each, medians with the lowest and highest run in brackets"
    echo "(\`bench/large_settings.sh\`, $(date -u '+%Y-%m-%d %H:%M') UTC, $(git -C "$root" describe --always --dirty))."
    echo "Every close left the large file's other bytes as they were; the large file was"
    echo "$(sort "$work/outcomes" | uniq -c | awk '{ n = $1; $1 = ""; printf "%s%s (%d closes)", (NR > 1 ? "; " : ""), substr($0, 2), n }')."
    echo
    echo "| ms | small file | large file |"
    echo "|---|---|---|"
    for row in "${rows[@]}"; do
        IFS='|' read -r label program metric <<<"$row"
        echo "| $label | $(cell "$(printf "$program" small)" "$metric") | $(cell "$(printf "$program" large)" "$metric") |"
    done
    echo
    echo "| target | measured | |"
    echo "|---|---|---|"
    echo "| with the large file, every start and close under $limit_ms ms | longest $(show "$worst") ms | $(verdict "$worst < $limit_ms") |"
)
echo "$section"

put_section "$section"
