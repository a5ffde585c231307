#!/usr/bin/env bash
# Peak memory of a tiled run that also saves the joined image, against a one-shot of one
# tile and against the size of the joined image itself: joining holds one row of tiles,
# never the whole image. Also the time the joined save adds (the same grid with --tiles
# covering every tile, which renders the same tiles and joins nothing).
# Usage: bench/join.sh [build-dir]   (runs under Xvfb when there is no display)
#   GRID=N      tiles across and down (default 8)
#   SIZE=WxH    tile size (default 512x288)
#   FORMAT=ppm|png (default ppm)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
grid="${GRID:-8}"
size="${SIZE:-512x288}"
format="${FORMAT:-ppm}"
. "$here/bench/common.sh"
flag=""; [ "$format" = png ] && flag="--png"
w="${size%x*}"; h="${size#*x}"
last=$((grid * grid - 1))

peak() {  # peak resident set of a command, kB
  rm -f "$work"/abyssquester_* ; /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
one="$(peak "$prog" --one-shot --size "$size" $flag)"
joined="$(peak "$prog" --tile "$grid" --size "$size" $flag)"
split="$(peak "$prog" --tile "$grid" --size "$size" --tiles "0:$last" $flag)"
whole_kB=$(( (w * grid) * (h * grid) * 3 / 1024 ))
printf 'joined image %dx%d (%s): %d kB of pixels\n' $((w * grid)) $((h * grid)) "$format" "$whole_kB"
printf 'peak RSS: one tile %d kB, grid without join %d kB, grid with join %d kB (join adds %d kB = %.2f of the image)\n' \
  "$one" "$split" "$joined" $((joined - split)) "$(python3 -c "print(($joined - $split) / $whole_kB)")"
t_join="$(median 0 3 "$prog --tile $grid --size $size $flag")"
t_split="$(median 0 3 "$prog --tile $grid --size $size --tiles 0:$last $flag")"
printf 'wall: grid with join %.3f s, without %.3f s (ratio %.3f)\n' "$t_join" "$t_split" \
  "$(python3 -c "print($t_join / $t_split)")"
