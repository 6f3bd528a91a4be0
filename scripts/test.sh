#!/usr/bin/env bash
# Builds everything and runs every test, on a private X server with a window manager and a
# private sound server with a null sink (PulseAudio, or PipeWire where installing PulseAudio would
# change the machine's sound packages: see choose_sound_server), all on a session bus of the run's
# own; stops what it started. Non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages
build "$root/build" -DSTRIP_WERROR=ON
# The Debian package the install test puts on this machine (build-package/).
"$root/scripts/package.sh"

work=$(mktemp -d)
trap 'stop_started; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
start_bus "$work"
start_x "$work"
start_tray "$work"
start_sound "$work"
echo "Testing on display $DISPLAY, a session bus of the run's own and a private" \
    "$(sound_server_name) server."

ctest --test-dir "$root/build" --output-on-failure -j2 --timeout 300

# The core and the ports as the Windows build will compile them.
"$root/scripts/windows-check.sh"

# The Windows program and its tests under Wine, on this X server and notification area.
"$root/scripts/windows-test.sh"

# Sanitizers over the core and platform code, and a short run of every fuzz target.
"$root/scripts/checks.sh"
