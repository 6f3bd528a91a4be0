# Shared by run.sh, test.sh and the benchmark: packages, build, and the private desktop (X server,
# window manager, tray host, sound server) that tests and headless runs use. Source it.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the program needs to build, run and be tested; the sound server's come from
# choose_sound_server.
packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libasound2-dev libpulse-dev libgtest-dev
    libx11-dev libxtst-dev libxext-dev libxfixes-dev
    pulseaudio-utils alsa-utils libasound2-plugins
    xvfb openbox trayer x11-utils x11-xserver-utils xserver-xephyr imagemagick xcompmgr librsvg2-bin
    fonts-dejavu-core fonts-liberation2
    desktop-file-utils dpkg-dev file
    weston xwayland qt6-wayland dbus-daemon dbus-bin
    haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
    at-spi2-core python3-pyatspi
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Those of the packages named that are not installed.
missing_of() {
    local p
    for p in "$@"; do
        installed "$p" || echo "$p"
    done
}

apt_lists_fresh=
update_apt_lists() {
    if [ -z "$apt_lists_fresh" ]; then
        as_root apt-get update -qq
        apt_lists_fresh=1
    fi
}

# The installed packages that installing these would remove, one a line, as apt-get's simulation
# says (it needs no root). Fails, saying why, where apt-get cannot install them at all.
removed_by() {
    local simulation
    if ! simulation=$(apt-get -s install -y --no-install-recommends "$@" 2>&1); then
        echo "$simulation" >&2
        return 1
    fi
    awk '$1 == "Remv" { print $2 }' <<<"$simulation"
}

# The private sound server (scripts/sound-server.sh) is PulseAudio where it is installed or may be
# installed, and PipeWire (with WirePlumber) where installing PulseAudio would remove a package
# (pipewire-alsa conflicts with it) or where PipeWire is the machine's PulseAudio service already
# (pipewire-pulse): a PulseAudio beside it would contend for the session's sound socket at the
# next login. The packages of the sound stack are never removed or replaced for the tests.
# Settled once, before anything is installed; STRIP_SOUND_SERVER (pulseaudio or pipewire) tells
# the script, and may be set beforehand to choose.
sound_packages=()
pulseaudio_removes=
choose_sound_server() {
    [ ${#sound_packages[@]} -eq 0 ] || return 0
    if [ -z "${STRIP_SOUND_SERVER:-}" ]; then
        if installed pulseaudio; then
            STRIP_SOUND_SERVER=pulseaudio
        elif installed pipewire-pulse; then
            STRIP_SOUND_SERVER=pipewire
        else
            local missing
            mapfile -t missing < <(missing_of "${packages[@]}" pulseaudio)
            update_apt_lists
            pulseaudio_removes=$(removed_by "${missing[@]}") || exit 1
            if [ -z "$pulseaudio_removes" ]; then
                STRIP_SOUND_SERVER=pulseaudio
            else
                STRIP_SOUND_SERVER=pipewire
            fi
        fi
    fi
    case $STRIP_SOUND_SERVER in
        pulseaudio) sound_packages=(pulseaudio) ;;
        pipewire) sound_packages=(pipewire wireplumber) ;;
        *)
            echo "STRIP_SOUND_SERVER is pulseaudio or pipewire, not '$STRIP_SOUND_SERVER'" >&2
            exit 2
            ;;
    esac
    export STRIP_SOUND_SERVER
}

# The chosen sound server's name, for messages.
sound_server_name() {
    case $STRIP_SOUND_SERVER in
        pipewire) echo PipeWire ;;
        *) echo PulseAudio ;;
    esac
}

# Installs whatever of the list is missing; does nothing when all are there. Stops before
# installing anything where that would remove a package, and says which.
ensure_packages() {
    choose_sound_server
    local missing
    mapfile -t missing < <(missing_of "${packages[@]}" "${sound_packages[@]}" "$@")
    [ ${#missing[@]} -gt 0 ] || return 0
    update_apt_lists
    local removes
    removes=$(removed_by "${missing[@]}") || exit 1
    if [ -n "$removes" ]; then
        {
            echo "$(basename "$0"): installing ${missing[*]} would remove ${removes//$'\n'/ }."
            if [ -n "$pulseaudio_removes" ]; then
                echo "With PulseAudio as the tests' sound server it would remove" \
                    "${pulseaudio_removes//$'\n'/ }."
            fi
            echo "Nothing was installed."
        } >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j2
}

started_pids=()
sound_dir=

# Starts a session bus of the run's own and exports its address, so that everything the run starts
# (X server, window manager, tray hosts, the program, the tests) finds that bus, never the
# caller's, and no program autolaunches one. Nothing can be activated on it. A run started by
# another (test.sh runs windows-test.sh and checks.sh) keeps the bus it was given.
start_bus() {
    local work=$1
    if [ -n "${STRIP_RUN_BUS:-}" ] && [ "${DBUS_SESSION_BUS_ADDRESS:-}" = "$STRIP_RUN_BUS" ]; then
        return 0
    fi
    cat >"$work/bus.conf" <<END
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
END
    local fifo=$work/bus-address
    mkfifo "$fifo"
    dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$fifo" \
        >"$work/bus.log" 2>&1 </dev/null &
    started_pids+=($!)
    local address
    read -r address <"$fifo" || true
    if [ -z "$address" ]; then
        echo "the session bus did not start; see $work/bus.log" >&2
        return 1
    fi
    export DBUS_SESSION_BUS_ADDRESS=$address STRIP_RUN_BUS=$address
}

# Starts a private X server with a window manager; sets DISPLAY.
start_x() {
    local work=$1
    local fifo=$work/displayfd
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >"$work/xvfb.log" 2>&1 &
    started_pids+=($!)
    local number
    read -r number <"$fifo"
    export DISPLAY=":$number"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    started_pids+=($!)
    # The window manager is up once it has announced itself on the root window.
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "the window manager did not start" >&2
    return 1
}

# Starts a notification area (an XEmbed tray docked at the bottom edge) on the current display, and
# waits until its panel reserves its edge. Now and then trayer leaves its panel unmapped at start and
# never maps it: one whose panel has not come within 4 s is stopped and started again.
start_tray() {
    local work=$1 attempt pid
    for attempt in 1 2 3; do
        trayer --edge bottom --align right --SetDockType true --SetPartialStrut true \
            --widthtype request --height 24 --transparent false --tint 0x404040 \
            >>"$work/trayer.log" 2>&1 &
        pid=$!
        for _ in $(seq 40); do
            if xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 &&
                [ -n "$(xprop -root _NET_WORKAREA 2>/dev/null | grep -v '= 0, 0, 1280, 800')" ]; then
                started_pids+=("$pid")
                return 0
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    echo "the notification area's panel did not come" >&2
    return 1
}

# Starts a private sound server with a null sink (PulseAudio, or PipeWire: scripts/sound-server.sh);
# exports where it listens.
start_sound() {
    sound_dir=$1/sound
    eval "$("$root/scripts/sound-server.sh" start "$sound_dir")"
}

# Runs the calling script again, once, with the address space laid out the same on every start
# (setarch -R), which every program it starts inherits; call it first thing, with "$0" "$@".
# Debian's Wine starts without Wine's preloader, so nothing holds the addresses a Windows process
# needs before the kernel places the process's heap, and a kernel that places it anywhere in the
# gigabyte after wine64 (which sits at 0x7d000000) now and then puts it over the page every
# Windows process maps at 0x7ffe0000: that process ends before it runs ("failed to map the shared
# user data: c0000018"), about once in a few thousand starts. Unrandomised, the heap always starts
# right after wine64, well below that page.
wine_fixed_layout() {
    if [ -z "${STRIP_WINE_FIXED_LAYOUT:-}" ] && command -v setarch >/dev/null 2>&1; then
        export STRIP_WINE_FIXED_LAYOUT=1
        exec setarch "$(uname -m)" -R "$BASH" "$@"
    fi
}

# One Wine server of $WINEPREFIX for the whole run, warmed by a program whose output goes nowhere:
# the first Wine program of a server session hands its output to Wine's background services, which
# would keep a caller's pipes open (CTest's, a benchmark's). The first run makes the prefix. A
# program that crashes there ends with an error instead of waiting on a debugger nobody sees. The
# caller stops the server (wineserver -k).
start_wine() {
    mkdir -p "$WINEPREFIX"
    wineserver -p || true  # one may be running already
    timeout 300 wine wineboot >/dev/null 2>&1
    if [ ! -e "$WINEPREFIX/.volume-strip-crashes-end" ]; then
        timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            >/dev/null 2>&1
        timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
            /t REG_SZ /d false /f >/dev/null 2>&1
        touch "$WINEPREFIX/.volume-strip-crashes-end"
    fi
}

stop_started() {
    if [ -n "$sound_dir" ]; then
        "$root/scripts/sound-server.sh" stop "$sound_dir" || true
        sound_dir=
    fi
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    started_pids=()
}
