#!/bin/sh
# The portable download as a user unpacks it: the program, its readme and the licence, nothing
# else, the text files with Windows' line ends, the readme of this version.
#
#   portable_zip_test.sh ZIP PROGRAM.exe LICENSE VERSION
#
# STRIP_ZIP, when set, names the zip under test instead (a release's, with a program of its own
# build: then the program is only checked to be one).
set -eu

zip=${STRIP_ZIP:-$1} program=$2 licence=$3 version=$4
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

names=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$names" = "volume-strip.exe README.txt LICENSE.txt " ] || fail "the zip holds: $names"
unzip -q "$zip" -d "$tmp"
sed 's/$/\r/' "$licence" | cmp -s - "$tmp/LICENSE.txt" || fail "LICENSE.txt is not LICENSE with Windows line ends"
grep -q "^Регулятор звуку (volume-strip) $version for Windows"$(printf '\r')'$' "$tmp/README.txt" ||
    fail "README.txt is not this version's, with Windows line ends"
if [ -n "${STRIP_ZIP:-}" ]; then
    [ "$(head -c 2 "$tmp/volume-strip.exe")" = MZ ] || fail "volume-strip.exe is not a program"
else
    cmp -s "$program" "$tmp/volume-strip.exe" || fail "volume-strip.exe is not the program built"
fi
echo "the zip holds the program, its readme and its licence"
