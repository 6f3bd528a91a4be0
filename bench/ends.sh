#!/usr/bin/env bash
# How long the strip takes from a termination request (SIGTERM, as a logout sends it) to its exit,
# in the sessions users have: a plain X desktop; with a session bus; with a session bus and a
# StatusNotifier watcher and host; and an ordinary user's session with PipeWire as the sound server.
# Each start is left two seconds to settle; the time runs from kill(2) to the end of wait(2), the
# place saved to a real file on the way.
#
#   bench/ends.sh            # about 2 minutes; updates the "Ending" section of bench/results.md
#
# Knobs (environment): ENDS_RUNS (10) requests per session.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
source "$root/bench/common.sh"
bench=$root/bench
runs=${ENDS_RUNS:-10}

ensure_packages bc dbus-daemon dbus-user-session pipewire pipewire-pulse wireplumber \
    haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
build "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
trap 'stop_started; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
start_x "$work"
start_tray "$work"
start_sound "$work"

# One session's measurements, run inside it: "median max" in ms, into the file named.
cat >"$work/measure.sh" <<'EOF'
#!/usr/bin/env bash
set -u
strip=$1 runs=$2 out=$3
times=()
for _ in $(seq "$runs"); do
    folder=$(mktemp -d)
    cp "$strip" "$folder/volume-strip"
    (cd "$folder" && exec ./volume-strip 2>/dev/null) &
    pid=$!
    for _ in $(seq 100); do
        xwininfo -root -tree 2>/dev/null | grep -q '"Регулятор звуку"' && break
        sleep 0.05
    done
    sleep 2
    start=$EPOCHREALTIME
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
    end=$EPOCHREALTIME
    [ -s "$folder/volume-strip.ini" ] || echo "ends: the place was not saved" >&2
    times+=("$(echo "($end - $start) * 1000" | bc -l)")
    rm -rf "$folder"
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f\n", m, v[NR] }' >"$out"
EOF
# With a StatusNotifier watcher and host on the session's bus.
cat >"$work/with-host.sh" <<'EOF'
#!/usr/bin/env bash
status-notifier-watcher >/dev/null 2>&1 &
watcher=$!
sleep 0.5
gtk-sni-tray-standalone >/dev/null 2>&1 &
host=$!
sleep 1
"$@"
kill "$host" "$watcher" 2>/dev/null
EOF
# An ordinary user's session: PipeWire with its PulseAudio service, a runtime folder of its own.
cat >"$work/pipewire.sh" <<'EOF'
#!/usr/bin/env bash
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER
pipewire >/dev/null 2>&1 &
daemons=($!)
sleep 0.5
wireplumber >/dev/null 2>&1 &
daemons+=($!)
pipewire-pulse >/dev/null 2>&1 &
daemons+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
"$@"
kill "${daemons[@]}" 2>/dev/null
EOF
chmod 755 "$work"/*.sh
cp "$root/build-release/volume-strip" "$work/volume-strip"
chmod 755 "$work/volume-strip"

mkdir -m 777 "$work/results"
measure=("$work/measure.sh" "$work/volume-strip" "$runs")
quiet() { "$@" >/dev/null 2>&1; }
quiet env -u DBUS_SESSION_BUS_ADDRESS "${measure[@]}" "$work/results/plain"
quiet dbus-run-session -- "${measure[@]}" "$work/results/bus"
quiet dbus-run-session -- "$work/with-host.sh" "${measure[@]}" "$work/results/host"
quiet env HOME="$work" setpriv --reuid=65534 --regid=65534 --clear-groups \
    dbus-run-session -- "$work/pipewire.sh" "$work/with-host.sh" "${measure[@]}" "$work/results/user"

row() {
    local median=- max=-
    [ -s "$work/results/$2" ] && read -r median max <"$work/results/$2"
    echo "| $1 | $median | $max |"
}
section=$(
    echo "## Ending"
    echo
    echo "From a termination request (SIGTERM) to the exit, the place saved on the way; $runs requests"
    echo "per session, each two seconds after the strip came (\`bench/ends.sh\`, $(date -u '+%Y-%m-%d %H:%M') UTC)."
    echo "Target: under 100 ms everywhere."
    echo
    echo "| session | median, ms | longest, ms |"
    echo "|---|---|---|"
    row "X desktop, XEmbed tray, PulseAudio, no session bus" plain
    row "the same with a session bus" bus
    row "the same with a StatusNotifier watcher and host on the bus" host
    row "an ordinary user: session bus, PipeWire, StatusNotifier watcher and host" user
)
echo "$section"

put_section "$section"
