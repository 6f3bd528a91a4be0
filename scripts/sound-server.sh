#!/bin/sh
# A private PulseAudio server with one null sink, for tests and local runs.
#
#   eval "$(scripts/sound-server.sh start DIR)"   # starts it (if not running), prints exports
#   scripts/sound-server.sh stop DIR              # stops exactly that server, also a stopped one
#   scripts/sound-server.sh pid DIR               # prints its process id; fails when none runs
#
# DIR becomes the server's XDG_RUNTIME_DIR and HOME, so nothing of the user's own session is
# touched. start and stop are idempotent and print nothing but the export lines.
set -eu

usage() {
    echo "usage: $0 start|stop|pid DIR" >&2
    exit 2
}

[ $# -eq 2 ] || usage
command=$1
dir=$2
case $dir in
    /*) ;;
    *) dir=$(pwd)/$dir ;;
esac
socket=$dir/pulse/native
pidfile=$dir/pulse/pid

# Talks to this server only, whatever the caller's environment says.
pactlHere() {
    env -u PULSE_COOKIE XDG_RUNTIME_DIR="$dir" PULSE_SERVER="unix:$socket" pactl "$@"
}

serverPid() {
    [ -r "$pidfile" ] || return 1
    pid=$(cat "$pidfile" 2>/dev/null) || return 1
    # A stale pid file must not make us signal some unrelated process.
    [ -n "$pid" ] && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = pulseaudio ] && running "$pid" \
        && echo "$pid"
}

# A zombie counts as gone: in a container nobody may reap the daemonized server soon.
running() {
    state=$(sed 's/.*) //' /proc/"$1"/stat 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ]
}

printExports() {
    echo "export XDG_RUNTIME_DIR='$dir'"
    echo "export PULSE_SERVER='unix:$socket'"
}

start() {
    mkdir -p "$dir"
    chmod 700 "$dir"
    if ! pactlHere info >/dev/null 2>&1; then
        # A server that was killed leaves its pid file, and a new one would take it as running.
        serverPid >/dev/null || rm -f "$pidfile"
        # -n: no default.pa, so the server has exactly the modules named here. auth-anonymous
        # because clients do not share the server's HOME and so not its cookie either.
        env -u PULSE_SERVER -u PULSE_COOKIE XDG_RUNTIME_DIR="$dir" HOME="$dir" \
            pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
            --realtime=no --high-priority=no --log-target=file:"$dir/pulse.log" \
            --load="module-native-protocol-unix auth-anonymous=1" \
            --load="module-null-sink sink_name=strip_null" \
            >/dev/null 2>&1 || true
        tries=0
        until pactlHere info >/dev/null 2>&1; do
            tries=$((tries + 1))
            if [ $tries -gt 100 ]; then
                echo "$0: the sound server in $dir did not come up; see $dir/pulse.log" >&2
                exit 1
            fi
            sleep 0.1
        done
    fi
    pactlHere set-default-sink strip_null >/dev/null 2>&1 || true
    printExports
}

stop() {
    pid=$(serverPid) || return 0
    # A server stopped with SIGSTOP (as tests do, to hang it) takes SIGTERM only once it runs.
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || return 0
    tries=0
    while running "$pid"; do
        tries=$((tries + 1))
        if [ $tries -gt 50 ]; then
            kill -9 "$pid" 2>/dev/null || true
            break
        fi
        sleep 0.1
    done
}

case $command in
    start) start ;;
    stop) stop ;;
    pid) serverPid ;;
    *) usage ;;
esac
