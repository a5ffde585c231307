#!/usr/bin/env bash
#SBATCH --job-name=abyssquester-join
#SBATCH --output=abyssquester-join-%j.log
# Joins the PNG tiles of one frame of a tiled job into one image, with libvips (Debian
# package libvips-tools). Submit it to run after the array that made the tiles:
#
#   job=$(sbatch --parsable --array=0-7 scripts/slurm/render.sbatch tiles 64 --tile 8 --png ...)
#   sbatch --dependency=afterok:$job scripts/slurm/join.sbatch 8 joined.png
#
# COLUMNS is N of --tile NxM, OUTPUT the joined image; FRAME (default 0) picks the frame
# of a tiled zoom. The tiles are taken row by row from the submit directory, sorted on
# the row and column parts of their names, since every task stamps its own start time.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: sbatch join.sbatch COLUMNS OUTPUT [FRAME]" >&2
  exit 2
fi
columns="$1" output="$2"
frame=$(printf '%04d' "${3:-0}")
shopt -s nullglob
tiles=(abyssquester_*_"${frame}"_[0-9][0-9]*_[0-9][0-9]*.png)
if ((${#tiles[@]} == 0 || ${#tiles[@]} % columns)); then
  echo "join: ${#tiles[@]} tiles of frame $frame do not fill rows of $columns" >&2
  exit 1
fi
# The row and column are the last two fields of the name; time stamps differ per task.
sorted=$(printf '%s\n' "${tiles[@]}" | awk -F_ '{ c = $NF; sub(/\..*/, "", c); print $(NF-1), c, $0 }' |
         sort -k1,1n -k2,2n | cut -d' ' -f3- | tr '\n' ' ')
vips arrayjoin "$sorted" "$output" --across "$columns"
echo "joined ${#tiles[@]} tiles into $output" >&2
