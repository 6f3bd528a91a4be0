#!/bin/sh
# Makes the Windows installer (volume-strip.wxs) from the built program, with wixl and msibuild:
#
#   make-msi.sh OUTPUT.msi VERSION AUTHORS PROGRAM.exe LICENSE
#
# The same inputs give the same bytes: the files' times and the package's dates are
# SOURCE_DATE_EPOCH (else the last commit's time), under faketime, since wixl reads the clock; the
# package code, which wixl would draw at random, is made from the inputs; the product code from
# the version, so that each version is a product of its own that replaces the one before.
#
# Needs wixl and msibuild (Debian: wixl, msitools), faketime and git.
set -eu

[ $# -eq 5 ] || {
    echo "usage: $0 OUTPUT.msi VERSION AUTHORS PROGRAM.exe LICENSE" >&2
    exit 2
}
output=$1 version=$2 authors=$3 program=$4 licence=$5
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}

# A name-based GUID, laid out as RFC 4122's version 5, from the SHA-256 of standard input.
guid() {
    h=$(sha256sum | cut -c1-32 | tr a-f A-F)
    variant=$(printf '%X' $(((0x$(echo "$h" | cut -c17) & 3) | 8)))
    echo "$h" | sed -E "s/^(.{8})(.{4}).(.{3}).(.{3})(.{12})$/\1-\2-5\3-$variant\4-\5/"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$program" "$tmp/volume-strip.exe"
# Notepad's line ends.
sed 's/$/\r/' "$licence" >"$tmp/LICENSE.txt"
cp "$root/resources/volume-strip.ico" "$here/volume-strip.wxs" "$tmp/"
chmod 0644 "$tmp"/*
touch -d "@$epoch" "$tmp"/*

product=$(echo "volume-strip $version" | guid)
package=$(cd "$tmp" && { echo "$version $authors"; cat volume-strip.wxs volume-strip.exe LICENSE.txt volume-strip.ico; } | guid)

# wixl and msibuild keep the tables' strings in the code page of the language they are told:
# Windows-1251 for the Ukrainian names. The string pool is then marked as that code page, so that
# Windows reads them so on any system.
export WINDOWS_LANGUAGE=uk TZ=UTC
clock=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
mkdir "$tmp/tables"
printf '\r\n\r\n1251\t_ForceCodepage\r\n' >"$tmp/tables/_ForceCodepage.idt"
cd "$tmp"
faketime -f "$clock" wixl --arch x64 -D Version="$version" -D ProductCode="$product" -D Authors="$authors" \
    -o package.msi volume-strip.wxs
# wixl has no RemoveFile element: what a writer of the settings file left half-way when it was
# killed ("volume-strip.ini.~<process>-<n>.tmp") goes with the program.
faketime -f "$clock" msibuild package.msi -i tables/_ForceCodepage.idt \
    -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`)
        VALUES ('RemoveSettingsLeftovers', 'Program', 'volume-strip.ini.~*.tmp', 'INSTALLDIR', 2)" \
    -s "Регулятор звуку $version" "$authors" "x64;1033" "{$package}"
mv package.msi "$output.new"
mv "$output.new" "$output"
