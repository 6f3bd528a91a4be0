#!/usr/bin/env bash
# Builds a release of the program and its Debian package in build-package/, and prints the
# package's path (build-package/volume-strip_<version>_<arch>.deb). Installs what it needs with
# apt-get (through sudo when not root). Install the package with `sudo apt install ./<package>`.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# dpkg-shlibdeps works the package's dependencies out of the libraries the program links; CPack
# finds the program with file.
ensure_packages dpkg-dev file

dir=$root/build-package
build "$dir" -DCMAKE_BUILD_TYPE=Release -DSTRIP_TESTS=OFF
rm -f "$dir"/*.deb
cpack --config "$dir/CPackConfig.cmake" -B "$dir" >/dev/null
deb=("$dir"/*.deb)
if [ ${#deb[@]} -ne 1 ] || [ ! -f "${deb[0]}" ]; then
    echo "no package was made in $dir" >&2
    exit 1
fi
echo "${deb[0]}"
