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
flags="$(pkg-config --cflags --libs glfw3 mpfr gmp libpng egl) -lGLEW -lGL -lpthread"
n=0
for tree in "$@"; do
  g++ -O2 -std=c++20 -iquote "$tree/src" "$here/bench/save_path.cpp" "$tree/build/libaq_core.a" \
    -o "$disk/save_path$n" $flags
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
