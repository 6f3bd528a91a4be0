#!/usr/bin/env bash
# Builds the Windows program with mingw-w64 (build-windows/volume-strip.exe, warnings as errors)
# and runs its tests under Wine through CTest: the core's unit tests and the shared support code
# built for Windows, the Win32 adapters' tests, the program's file as Windows reads it, the real
# program end to end, its zip unpacked and its installer under msiexec (this build's, or the
# ones STRIP_ZIP and STRIP_MSI name). The end-to-end and window tests need an X server with a
# window manager and a notification area: the current DISPLAY (scripts/test.sh provides one), or
# a private one started here when none is set. Everything runs on the session bus scripts/test.sh
# gives, or on one of this run's own. The Wine prefix is the build's own
# (build-windows/wineprefix); its Wine server is stopped at the end, also on failure. Non-zero on
# any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"
wine_fixed_layout "$0" "$@"

ensure_packages g++-mingw-w64-x86-64-posix googletest wine wine64 xdotool imagemagick x11-utils \
    wixl msitools faketime zip unzip

build_dir=$root/build-windows
cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DSTRIP_WERROR=ON >/dev/null
cmake --build "$build_dir" -j2

# No Mono or Gecko installers; and no menu builder, which would copy the prefix's file types and
# Start menu into this machine's own. Of Wine's own messages only its errors, which CTest shows
# for a failing test alone: a process Wine could not start or run then says why.
export WINEPREFIX=$build_dir/wineprefix WINEARCH=win64 WINEDEBUG=-all,err+all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
work=$(mktemp -d)
cleanup() {
    wineserver -k 2>/dev/null || true
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_bus "$work"
if [ -z "${DISPLAY:-}" ]; then
    start_x "$work"
    start_tray "$work"
fi

start_wine

# Two at a time, then the programs on the desktop one after another with the machine to themselves:
# a first click on a window Wine has only just mapped can be lost while the other core is busy.
ctest --test-dir "$build_dir" --output-on-failure -j2 --timeout 300 -LE e2e
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -L e2e
