#!/bin/bash
# Saving a 1280x720 image: read-back and statistics, metadata, and the file written,
# synced and renamed. Written once on tmpfs (where a sync costs nothing) and once in a
# scratch directory on disk, so the difference is the sync's share.
# Usage: bench/save.sh [TREE...] (source trees built by scripts/build.sh; default this
# one); several trees run side by side, e.g. before and after a change.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -gt 0 ] || set -- "$here"
disk="$(mktemp -d -p "$here")"
trap 'rm -rf "$disk"' EXIT
n=0
for tree in "$@"; do
  prog_save="$tree/build/bench/bench_save_path"
  [ -x "$prog_save" ] || { echo "$prog_save is missing: build $tree with scripts/build.sh" >&2; exit 1; }
  ln -s "$prog_save" "$disk/save_path$n"
  n=$((n + 1))
done
uptime
for fmt in ppm png; do
  for dir in /dev/shm "$disk"; do
    [ -d "$dir" ] || continue
    n=0
    for tree in "$@"; do
      echo -n "$tree: "
      "$disk/save_path$n" "$dir" 30 $fmt
      n=$((n + 1))
    done
  done
done
