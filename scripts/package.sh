#!/usr/bin/env bash
# Builds a release of the program and its Debian package in build-package/ (from scratch), and
# prints the package's path (build-package/volume-strip_<version>_<arch>.deb). Installs what it
# needs with apt-get (through sudo when not root). Install the package with
# `sudo apt install ./<package>`.
#
# The program is built with Debian's own flags, every hardening feature on (bindnow, fortify, PIE,
# RELRO, the stack protector), and no path of this tree in it; file times in the package are
# SOURCE_DATE_EPOCH when it is set (scripts/release.sh sets it), so that two trees of the same
# commit give the same package.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# dpkg-shlibdeps works the package's dependencies out of the libraries the program links; CPack
# finds the program with file.
ensure_packages dpkg-dev file

export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -ffile-prefix-map=$root=."
ldflags=$(dpkg-buildflags --get LDFLAGS)

dir=$root/build-package
rm -rf "$dir"
build "$dir" -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
cpack --config "$dir/CPackConfig.cmake" -B "$dir" >/dev/null
deb=("$dir"/*.deb)
if [ ${#deb[@]} -ne 1 ] || [ ! -f "${deb[0]}" ]; then
    echo "no package was made in $dir" >&2
    exit 1
fi
echo "${deb[0]}"
