#!/usr/bin/env bash
# Builds a release from this tree: the Debian package, the portable Windows zip and the Windows
# installer, into dist/ (or the folder given) with their SHA-256 sums in SHA256SUMS. Every build
# starts from scratch (build-package/, build-release-windows/), tests off. SOURCE_DATE_EPOCH is the
# last commit's time unless it is set: the same commit then gives the same bytes in any folder
# (scripts/release-check.sh proves it). Installs what it needs with apt-get.
#
#   scripts/release.sh [OUTPUT_FOLDER]
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages g++-mingw-w64-x86-64-posix imagemagick librsvg2-bin wixl msitools faketime zip
out=$(realpath -m "${1:-$root/dist}")
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct) || {
        echo "no commit to take the release's time from: set SOURCE_DATE_EPOCH" >&2
        exit 1
    }
fi
export SOURCE_DATE_EPOCH

# Linux: the program with Debian's flags, and its package.
deb=$("$root/scripts/package.sh" | tail -n 1)

# Windows: a release build of the program, then the zip and the installer made from it. No path
# of this tree goes into the program.
windows=$root/build-release-windows
rm -rf "$windows"
cmake -S "$root" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DSTRIP_TESTS=OFF -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root=." >/dev/null
cmake --build "$windows" -j2 --target windows-zip windows-msi >/dev/null

rm -rf "$out"
mkdir -p "$out"
cp "$deb" "$windows"/volume-strip-*-windows-x64.zip "$windows"/volume-strip-*-windows-x64.msi "$out/"
(cd "$out" && sha256sum -- *.deb *.zip *.msi >SHA256SUMS)
echo "The release is in $out:"
cat "$out/SHA256SUMS"
