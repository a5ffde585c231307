#!/usr/bin/env bash
#SBATCH --job-name=abyssquester
#SBATCH --output=abyssquester-%A_%a.log
# One task of a Slurm job array renders its share of a zoom's frames or of a tiled
# image's tiles, through --frames or --tiles; the shares are contiguous and cover the
# whole job whatever the array's size.
#
#   sbatch --array=0-3 scripts/slurm/render.sbatch frames 100 --zoom 100 --png --view X Y R
#   sbatch --array=0-7 scripts/slurm/render.sbatch tiles 64 --tile 8 --png --view X Y R
#
# KIND is frames or tiles, COUNT the number of frames (--zoom F) or tiles (N x M of
# --tile NxM); the rest goes to the program, which is $ABYSSQUESTER (default: abyssquester
# on the PATH). Files are written in the directory the job was submitted from.
set -euo pipefail
if [ $# -lt 3 ] || { [ "$1" != frames ] && [ "$1" != tiles ]; }; then
  echo "usage: sbatch --array=0-N render.sbatch frames|tiles COUNT ARGS..." >&2
  exit 2
fi
kind="$1" count="$2"
shift 2
task="${SLURM_ARRAY_TASK_ID:-0}"
tasks="${SLURM_ARRAY_TASK_COUNT:-1}"
# Array indices may start anywhere; shares count from the lowest.
task=$((task - ${SLURM_ARRAY_TASK_MIN:-0}))
share=$(((count + tasks - 1) / tasks))
first=$((task * share))
last=$((first + share - 1))
((last < count)) || last=$((count - 1))
if ((first > last)); then
  echo "task $task: nothing left to render" >&2
  exit 0
fi
echo "task $task of $tasks: $kind $first to $last" >&2
exec "${ABYSSQUESTER:-abyssquester}" "$@" "--$kind" "$first:$last"
