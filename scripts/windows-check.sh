#!/usr/bin/env bash
# Compiles the core, the ports and the platform-free support code for Windows with mingw-w64:
# every source file as it is, and every file again after <windows.h> and <mmsystem.h>, whose
# macros must not change what our names mean. Warnings are errors. Non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages g++-mingw-w64-x86-64-posix
cxx=x86_64-w64-mingw32-g++-posix

cd "$root"
mapfile -t sources < <(find core support -path support/posix -prune -o -name '*.cpp' -print | sort)
mapfile -t headers < <(find core ports support -path support/posix -prune -o -name '*.h' -print | sort)

# One line per check: the file, and whether the platform's headers come first.
checks() {
    local f
    for f in "${sources[@]}" "${headers[@]}"; do
        echo "plain $f"
        echo "windows $f"
    done
}

check() {
    local mode=$1 file=$2
    local prelude=""
    [ "$mode" = windows ] && prelude=$'#include <windows.h>\n#include <mmsystem.h>\n'
    if ! printf '%s#include "%s"\n' "$prelude" "$file" |
        "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$root" -fsyntax-only -x c++ - 2>&1; then
        echo "FAILED for Windows ($mode): $file" >&2
        return 1
    fi
}
export -f check
export cxx root

echo "== Windows compile check: ${#sources[@]} sources, ${#headers[@]} headers"
checks | xargs -P2 -L1 bash -c 'check "$0" "$1"'
echo "windows check passed"
