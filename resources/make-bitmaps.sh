#!/bin/sh
# Remakes every bitmap in resources/ from the SVG sources in resources/src/.
# The bitmaps are committed, so building the program needs none of this; run it after changing a source.
# Needs rsvg-convert (librsvg2-bin), convert (imagemagick), icotool (icoutils) and python3.
# Running it twice gives the same bytes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
src=$here/src
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# picture SOURCE OUTPUT [SIZE]: draws SOURCE (at SIZE px square if given) into resources/OUTPUT as 32-bit RGBA.
# Edge pixels fainter than 16/255 are dropped and every fully transparent pixel is set to 0,0,0,0: over the
# strip's see-through blue a faint pixel would blend to exactly 0,0,255 and vanish along with the background.
picture() {
    if [ $# -gt 2 ]; then
        rsvg-convert -w "$3" -h "$3" "$src/$1" -o "$tmp/raw.png"
    else
        rsvg-convert "$src/$1" -o "$tmp/raw.png"
    fi
    convert "$tmp/raw.png" -channel A -fx 'u < 16/255 ? 0 : u' +channel \
        -background black -alpha background \
        -strip -define png:exclude-chunks=date,time PNG32:"$here/$2"
}

# The strip's four pictures, 24 px (the strip's own size) and 16 px.
for name in volume-up volume-down move-handle close window-icon; do
    picture "$name.svg" "$name.png"
    picture "$name-16.svg" "$name-16.png"
done

# The program icon: the large source serves 48 and 32 px, the small sizes have sources of their own.
picture volume-strip.svg volume-strip-48.png 48
picture volume-strip.svg volume-strip-32.png 32
picture volume-strip-24.svg volume-strip-24.png
picture volume-strip-16.svg volume-strip-16.png
cp "$src/volume-strip.svg" "$here/volume-strip.svg"

# The context menu's glyphs.
for name in menu-output menu-sound-settings menu-minimise menu-icon-show menu-icon-hide menu-mini menu-full menu-close; do
    picture "$name.svg" "$name.png"
done

# volume-strip.ico: each size in 16 colours, 256 colours and 32 bits with alpha. icotool picks the depth from
# the number of colours, and the palette images have on/off transparency only.
set --
for size in 48 32 24 16; do
    for colours in 15 255; do
        convert "$here/volume-strip-$size.png" -channel A -threshold 50% +channel \
            -dither None -colors "$colours" -strip -define png:exclude-chunks=date,time \
            PNG8:"$tmp/volume-strip-$size-$colours.png"
        set -- "$@" "$tmp/volume-strip-$size-$colours.png"
    done
    set -- "$@" "$here/volume-strip-$size.png"
done
icotool -c -o "$here/volume-strip.ico" "$@"
depths=$(icotool -l "$here/volume-strip.ico" | sed -n 's/.*--width=\([0-9]*\).*--bit-depth=\([0-9]*\).*/\1:\2/p' | sort | tr '\n' ' ')
if [ "$depths" != "16:32 16:4 16:8 24:32 24:4 24:8 32:32 32:4 32:8 48:32 48:4 48:8 " ]; then
    echo "volume-strip.ico holds the wrong images: $depths" >&2
    exit 1
fi

# Over the strip's blue, only fully transparent pixels may come out as exactly 0,0,255. Checked both with plain
# rounding and with the integer premultiplied blend a raster painter does.
for name in volume-up volume-down move-handle close; do
    for file in "$here/$name.png" "$here/$name-16.png"; do
        convert "$file" -depth 8 rgba:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
bad = 0
for i in range(0, len(data), 4):
    r, g, b, a = data[i:i + 4]
    if a == 0:
        continue
    plain = (round(r * a / 255), round(g * a / 255), round((b * a + 255 * (255 - a)) / 255))
    pre = [(c * a + 127) // 255 for c in (r, g, b)]
    blend = (pre[0], pre[1], pre[2] + (255 * (255 - a) + 127) // 255)
    if plain == (0, 0, 255) or blend == (0, 0, 255) or (r, g, b) == (0, 0, 255):
        bad += 1
if bad:
    sys.exit(sys.argv[1] + ": " + str(bad) + " visible pixels turn see-through over the blue")
' "$file"
    done
done

echo "bitmaps remade in $here"
