#!/usr/bin/env bash
# The still-image test's pictures, made with ImageMagick: one solid colour as
# PNG, JPEG, paletted PNG and 16-bit PNG, a not-an-image file and a picture
# one column wider than any texture may be.
#   still_images.sh DIR
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
command -v convert >/dev/null || { echo "ImageMagick missing (tools/setup installs it)" >&2; exit 1; }
colour='rgb(30,160,220)'
convert -size 64x32 "xc:$colour" "$dir/photo.png"
convert -size 64x32 "xc:$colour" -quality 95 "$dir/photo.jpg"
convert -size 64x32 "xc:$colour" -type Palette "PNG8:$dir/palette.png"
convert -size 64x32 "xc:$colour" -depth 16 "PNG48:$dir/deep.png"
convert -size 64x32 "xc:rgb(200,60,20)" "$dir/other.png"
# A camera-sized photo, slow to decode.
convert -size 6000x4000 "xc:$colour" -quality 90 "$dir/large.jpg"
# Debian's ImageMagick policy stops at 16K pixels a side; a policy of our
# own beside the pictures lets this one picture past it.
mkdir -p "$dir/magick"
echo '<policymap><policy domain="resource" name="width" value="64KP"/></policymap>' >"$dir/magick/policy.xml"
MAGICK_CONFIGURE_PATH="$dir/magick" convert -size 16385x2 xc:red "$dir/big.png"
echo "not a picture" >"$dir/text.png"
