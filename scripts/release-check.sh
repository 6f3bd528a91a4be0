#!/usr/bin/env bash
# Proves the release reproducible: builds it from this tree and again from a copy of the tree's
# files in another folder, and compares the two SHA256SUMS; every artefact must be byte for byte
# the same. Given the SHA256SUMS of a release this tree has just made (scripts/test.sh gives
# dist/SHA256SUMS), it builds only the copy. Non-zero when anything differs.
#
#   scripts/release-check.sh [SHA256SUMS]
set -euo pipefail
source "$(dirname "$0")/common.sh"

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
first=${1:-}
if [ -z "$first" ]; then
    "$root/scripts/release.sh" >/dev/null
    first=$root/dist/SHA256SUMS
fi

# The files git knows, as they are in the work tree, in a folder of another name and depth.
copy=$(mktemp -d /tmp/volume-strip-release-check-XXXXXX)
trap 'rm -rf "$copy"' EXIT
git -C "$root" ls-files -z | tar -C "$root" --null -T - -cf - | tar -C "$copy" -xf -
"$copy/scripts/release.sh" "$copy/dist" >/dev/null

if ! diff -u "$first" "$copy/dist/SHA256SUMS"; then
    echo "the release is not reproducible: the artefacts above differ between two builds" >&2
    exit 1
fi
echo "release reproducible: $(wc -l <"$first") artefacts, the same bytes from two folders"
