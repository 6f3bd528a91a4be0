#!/bin/sh
# Makes the portable Windows download: the program, a short readme and the licence in one zip.
#
#   make-zip.sh OUTPUT.zip VERSION PROGRAM.exe LICENSE
#
# The same inputs give the same bytes: the files' times are SOURCE_DATE_EPOCH (else the last
# commit's time), their order and modes fixed, and no Unix extra fields are stored. Needs zip.
set -eu

[ $# -eq 4 ] || {
    echo "usage: $0 OUTPUT.zip VERSION PROGRAM.exe LICENSE" >&2
    exit 2
}
output=$1 version=$2 program=$3 licence=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$program" "$tmp/volume-strip.exe"
# Notepad's line ends.
sed "s/@VERSION@/$version/g; s/\$/\r/" "$here/README.txt.in" >"$tmp/README.txt"
sed 's/$/\r/' "$licence" >"$tmp/LICENSE.txt"
chmod 0755 "$tmp/volume-strip.exe"
chmod 0644 "$tmp/README.txt" "$tmp/LICENSE.txt"
touch -d "@$epoch" "$tmp"/*
# Zip keeps local times: the same in every build.
(cd "$tmp" && TZ=UTC zip -q -X -9 archive.zip volume-strip.exe README.txt LICENSE.txt)
mv "$tmp/archive.zip" "$output.new"
mv "$output.new" "$output"
