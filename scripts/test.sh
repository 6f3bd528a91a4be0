#!/usr/bin/env bash
# Builds everything and runs every test, on a private X server with a window manager and a
# private sound server with a null sink (PulseAudio, or PipeWire where installing PulseAudio would
# change the machine's sound packages: see choose_sound_server), all on a session bus of the run's
# own; stops what it started. Builds the release too, and proves it reproducible. Non-zero on any
# failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# What the program needs, and the readers of the release's files: lintian, appstreamcli, man.
ensure_packages lintian appstream man-db
build "$root/build" -DSTRIP_WERROR=ON
# The release (dist/): the Debian package the install test puts on this machine (built in
# build-package/), the Windows zip, and the installer the Windows tests install.
"$root/scripts/release.sh"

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

# The Windows program and its tests under Wine, on this X server and notification area; the zip
# they unpack and the installer they install are the release's.
zip=("$root"/dist/volume-strip-*-windows-x64.zip)
msi=("$root"/dist/volume-strip-*-windows-x64.msi)
STRIP_ZIP=${zip[0]} STRIP_MSI=${msi[0]} "$root/scripts/windows-test.sh"

# Sanitizers over the core and platform code, and a short run of every fuzz target.
"$root/scripts/checks.sh"

# The release once more, from a copy of the tree in another folder: the same bytes.
"$root/scripts/release-check.sh" "$root/dist/SHA256SUMS"
