#!/bin/bash
# Saving a 1280x720 image: read-back and statistics, metadata, and the file written,
# synced and renamed. Written once on tmpfs (where a sync costs nothing) and once in
# the scratch directory on disk, so the difference is the sync's share.
# Usage: bench/save.sh [BUILD_DIR] (after scripts/build.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
disk="$(mktemp -d -p "$here")"
trap 'rm -rf "$disk"' EXIT
flags="$(pkg-config --cflags --libs glfw3 mpfr gmp libpng egl) -lGLEW -lGL"
g++ -O2 -std=c++20 -iquote "$here/src" "$here/bench/save_path.cpp" "$build/libaq_core.a" \
  -o "$disk/save_path" $flags -lpthread
uptime
for fmt in ppm png; do
  [ -d /dev/shm ] && "$disk/save_path" /dev/shm 30 $fmt
  "$disk/save_path" "$disk" 30 $fmt
done
