# Shared by run.sh, test.sh and the benchmark: packages, build, and the private desktop (X server,
# window manager, tray host, sound server) that tests and headless runs use. Source it.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the program needs to build, run and be tested.
packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libasound2-dev libpulse-dev libgtest-dev
    libx11-dev libxtst-dev libxext-dev libxfixes-dev
    pulseaudio pulseaudio-utils alsa-utils libasound2-plugins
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

# Installs whatever of the list is missing; does nothing when all are there.
ensure_packages() {
    local missing=()
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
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

# Starts a notification area (an XEmbed tray docked at the bottom edge) on the current display.
start_tray() {
    local work=$1
    trayer --edge bottom --align right --SetDockType true --SetPartialStrut true \
        --widthtype request --height 24 --transparent false --tint 0x404040 \
        >"$work/trayer.log" 2>&1 &
    started_pids+=($!)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 &&
            xdpyinfo >/dev/null 2>&1 &&
            [ -n "$(xprop -root _NET_WORKAREA 2>/dev/null | grep -v '= 0, 0, 1280, 800')" ] && return 0
        sleep 0.1
    done
    return 0
}

# Starts a private PulseAudio server with a null sink; exports where it listens.
start_sound() {
    sound_dir=$1/sound
    eval "$("$root/scripts/sound-server.sh" start "$sound_dir")"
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
