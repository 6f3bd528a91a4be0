#!/bin/sh
# A private sound server with one null sink, for tests and local runs: PulseAudio, or, where it is
# not installed, PipeWire serving PulseAudio's protocol with WirePlumber as its session manager.
# Clients reach either the same way, through PULSE_SERVER.
#
#   eval "$(scripts/sound-server.sh start DIR)"   # starts it (if not running), prints exports
#   scripts/sound-server.sh stop DIR              # stops exactly that server, also a stopped one
#   scripts/sound-server.sh pid DIR               # prints its process id; fails when none runs
#   scripts/sound-server.sh kind                  # which one start uses; fails when neither can
#
# STRIP_SOUND_SERVER=pulseaudio or =pipewire picks one where both are installed.
#
# DIR becomes the server's XDG_RUNTIME_DIR and HOME, so nothing of the user's own session is
# touched. The server gets none of the caller's environment: no X display and no session bus (a
# bus it asked libdbus for would be autolaunched on the display, or be the user's own). The
# process pid names is the whole server: stopped with SIGSTOP it answers nobody, killed it is gone
# for every client, as a crashed server is. start and stop are idempotent and print nothing but
# the export lines.
set -eu

usage() {
    echo "usage: $0 start|stop|pid DIR | kind" >&2
    exit 2
}

kind() {
    case ${STRIP_SOUND_SERVER:-} in
        "" | pulseaudio | pipewire) ;;
        *)
            echo "$0: STRIP_SOUND_SERVER is pulseaudio or pipewire, not '$STRIP_SOUND_SERVER'" >&2
            exit 2
            ;;
    esac
    if [ "${STRIP_SOUND_SERVER:-}" != pipewire ] && command -v pulseaudio >/dev/null 2>&1; then
        echo pulseaudio
    elif [ "${STRIP_SOUND_SERVER:-}" != pulseaudio ] && command -v pipewire >/dev/null 2>&1 &&
        command -v wireplumber >/dev/null 2>&1; then
        echo pipewire
    else
        echo "$0: no sound server to start: neither PulseAudio nor PipeWire with WirePlumber" \
            "is installed" >&2
        return 1
    fi
}

if [ $# -eq 1 ] && [ "$1" = kind ]; then
    kind
    exit
fi
[ $# -eq 2 ] || usage
command=$1
dir=$2
case $dir in
    /*) ;;
    *) dir=$(pwd)/$dir ;;
esac
socket=$dir/pulse/native
pulse_pidfile=$dir/pulse/pid
pipewire_pidfile=$dir/pipewire/server.pid
session_pidfile=$dir/pipewire/session.pid

# Talks to this server only, whatever the caller's environment says.
pactlHere() {
    env -u PULSE_COOKIE XDG_RUNTIME_DIR="$dir" PULSE_SERVER="unix:$socket" pactl "$@"
}

# Becomes a server's program with an environment of its own: the private folder and nothing else
# (in a subshell or a job in the background: it execs). DBUS_SESSION_BUS_ADDRESS=disabled: is no
# bus libdbus or GDBus can reach, so neither looks for one elsewhere ($XDG_RUNTIME_DIR/bus, or
# autolaunch on a display).
serverExec() {
    exec env -i PATH="$PATH" HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" \
        XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
        DBUS_SESSION_BUS_ADDRESS=disabled: "$@"
}

# The process a pid file names, if it still runs that program. A stale pid file must not make us
# signal some unrelated process.
pidOf() {
    [ -r "$1" ] || return 1
    pid=$(cat "$1" 2>/dev/null) || return 1
    [ -n "$pid" ] && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = "$2" ] && running "$pid" &&
        echo "$pid"
}

# Whichever kind of server runs in DIR, whatever kind start would choose now.
serverPid() {
    pidOf "$pulse_pidfile" pulseaudio || pidOf "$pipewire_pidfile" pipewire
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

# Waits for a condition for up to ten seconds; fails naming the log when it does not come.
waitFor() {
    what=$1 log=$2
    shift 2
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            echo "$0: $what in $dir did not come up; see $log" >&2
            exit 1
        fi
        sleep 0.1
    done
}

startPulseAudio() {
    # A server that was killed leaves its pid file, and a new one would take it as running.
    pidOf "$pulse_pidfile" pulseaudio >/dev/null || rm -f "$pulse_pidfile"
    # -n: no default.pa, so the server has exactly the modules named here. auth-anonymous
    # because clients do not share the server's HOME and so not its cookie either.
    (serverExec pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
        --realtime=no --high-priority=no --log-target=file:"$dir/pulse.log" \
        --load="module-native-protocol-unix auth-anonymous=1" \
        --load="module-null-sink sink_name=strip_null") >/dev/null 2>&1 || true
    waitFor "the sound server" "$dir/pulse.log" pactlHere info
}

# PipeWire's configuration for this server alone: no devices, no D-Bus, no X11 bell; its
# PulseAudio service in the same process, so that the server is one process whichever protocol a
# client speaks (ALSA's PipeWire plugin reaches it too).
writePipeWireConfig() {
    mkdir -p "$dir/config/pipewire" "$dir/config/wireplumber/main.lua.d" "$dir/pipewire"
    cat >"$dir/config/pipewire/pipewire.conf" <<'EOF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-access }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-protocol-pulse
        args = { server.address = [ "unix:native" ] }
    }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
]
EOF
    # WirePlumber picks the default sink and links streams; it watches no device (a real card is
    # the user's), and keeps no state across starts, as PulseAudio -n keeps none.
    cat >"$dir/config/wireplumber/wireplumber.conf" <<'EOF'
context.properties = {
    wireplumber.script-engine = lua-scripting
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
]
EOF
    cat >"$dir/config/wireplumber/main.lua.d/50-private-server.lua" <<'EOF'
local policy = { ["move"] = true, ["follow"] = true }
components = {
  { "libwireplumber-module-metadata", type = "module" },
  { "access/access-default.lua", type = "script/lua", args = { rules = {} } },
  { "libwireplumber-module-default-nodes", type = "module",
    args = { ["use-persistent-storage"] = false } },
  { "libwireplumber-module-si-node", type = "module" },
  { "libwireplumber-module-si-audio-adapter", type = "module" },
  { "libwireplumber-module-si-standard-link", type = "module" },
  { "libwireplumber-module-si-audio-endpoint", type = "module" },
  { "libwireplumber-module-default-nodes-api", type = "module" },
  { "libwireplumber-module-mixer-api", type = "module" },
  { "create-item.lua", type = "script/lua", args = policy },
  { "policy-node.lua", type = "script/lua", args = policy },
}
EOF
}

defaultSinkIsOurs() {
    [ "$(pactlHere get-default-sink 2>/dev/null)" = strip_null ]
}

startPipeWire() {
    writePipeWireConfig
    # A session manager left from a server that was killed belongs to no server now.
    if pid=$(pidOf "$session_pidfile" wireplumber); then
        kill "$pid" 2>/dev/null || true
    fi
    # setsid: the server leaves the caller's session, as a daemonized PulseAudio does. A job in
    # the background leads no process group, so setsid needs no fork and $! is the server itself.
    serverExec PIPEWIRE_CONFIG_DIR="$dir/config/pipewire" setsid pipewire \
        >"$dir/pipewire.log" 2>&1 </dev/null &
    echo $! >"$pipewire_pidfile"
    waitFor "the sound server" "$dir/pipewire.log" pactlHere info
    serverExec WIREPLUMBER_CONFIG_DIR="$dir/config/wireplumber" setsid wireplumber \
        >"$dir/wireplumber.log" 2>&1 </dev/null &
    echo $! >"$session_pidfile"
    pactlHere load-module module-null-sink sink_name=strip_null >/dev/null
    pactlHere set-default-sink strip_null >/dev/null 2>&1 || true
    # The session manager makes the choice the default: until then there is none.
    waitFor "the default sink" "$dir/wireplumber.log" defaultSinkIsOurs
}

start() {
    mkdir -p "$dir"
    chmod 700 "$dir"
    if ! pactlHere info >/dev/null 2>&1; then
        server=$(kind) || exit 1
        case $server in
            pulseaudio) startPulseAudio ;;
            pipewire) startPipeWire ;;
        esac
    fi
    pactlHere set-default-sink strip_null >/dev/null 2>&1 || true
    printExports
}

# Ends a process and waits for it; one that would not end within five seconds is killed.
endProcess() {
    # A server stopped with SIGSTOP (as tests do, to hang it) takes SIGTERM only once it runs.
    kill -CONT "$1" 2>/dev/null || true
    kill "$1" 2>/dev/null || return 0
    tries=0
    while running "$1"; do
        tries=$((tries + 1))
        if [ $tries -gt 50 ]; then
            kill -9 "$1" 2>/dev/null || true
            break
        fi
        sleep 0.1
    done
}

stop() {
    if pid=$(pidOf "$pulse_pidfile" pulseaudio); then
        endProcess "$pid"
    fi
    if pid=$(pidOf "$session_pidfile" wireplumber); then
        endProcess "$pid"
    fi
    if pid=$(pidOf "$pipewire_pidfile" pipewire); then
        endProcess "$pid"
    fi
}

case $command in
    start) start ;;
    stop) stop ;;
    pid) serverPid ;;
    *) usage ;;
esac
