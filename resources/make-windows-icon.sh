#!/bin/sh
# Makes a Windows icon with one image per size, each drawn from its SVG source at exactly that size
# (never a smaller image made larger), 32 bits with straight alpha. The Windows build runs it for
# the strip's pictures, so that each screen scale finds an image of its own size.
#
#   make-windows-icon.sh OUTPUT.ico SIZE:SOURCE.svg...
#
# Needs rsvg-convert (librsvg2-bin) and convert (imagemagick). Running it twice gives the same bytes.
set -eu

[ $# -ge 2 ] || {
    echo "usage: $0 OUTPUT.ico SIZE:SOURCE.svg..." >&2
    exit 2
}
output=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

images=
for entry in "$@"; do
    size=${entry%%:*}
    source=${entry#*:}
    case $size in
        '' | *[!0-9]*) echo "$0: not a size: $entry" >&2; exit 2 ;;
    esac
    rsvg-convert -w "$size" -h "$size" "$source" -o "$tmp/$size.png"
    # Fully transparent pixels all alike, so that nothing of the drawing's hidden colours is kept.
    convert "$tmp/$size.png" -background black -alpha background -strip \
        -define png:exclude-chunks=date,time PNG32:"$tmp/$size-clean.png"
    images="$images $tmp/$size-clean.png"
done
# shellcheck disable=SC2086 # one word per image
convert $images ICO:"$output.new"
mv "$output.new" "$output"
