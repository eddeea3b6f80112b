#!/usr/bin/env bash
# Draws the window icon's six images, OUT_DIR/mosavel-<size>.png, with ImageMagick: the zones
# of shapes.mvg cut to the tile of tile.mvg, its border, and from 64 px up the zone numbers of
# digits.mvg in FONT; drawn at 1024 px and scaled down.
set -euo pipefail
out_dir=$1
font=$2
here=$(dirname "$0")
mkdir -p "$out_dir"
# The drawings go to -draw as text: the system's ImageMagick policy refuses "@file" reads.
drawing() { grep -v '^#' "$here/$1"; }
plain="$out_dir/mosavel-1024-plain.png"
numbered="$out_dir/mosavel-1024-numbered.png"
convert -size 1024x1024 xc:none -draw "$(drawing shapes.mvg)" \
  \( -size 1024x1024 xc:none -fill white -draw "$(drawing tile.mvg)" \) -compose DstIn -composite \
  -compose Over -fill none -stroke '#1d2638' -strokewidth 14 -draw "$(drawing tile.mvg)" \
  "PNG32:$plain"
convert "$plain" -font "$font" -draw "$(drawing digits.mvg)" "PNG32:$numbered"
for size in 16 24 32 48 64 256; do
  source=$plain
  if [ "$size" -ge 64 ]; then source=$numbered; fi
  # No timestamps or other text chunks, so that the images are the same on every build.
  convert "$source" -filter Lanczos -resize "${size}x${size}" -strip \
    -define png:exclude-chunks=date,time "PNG32:$out_dir/mosavel-$size.png"
done
rm -f "$plain" "$numbered"
