#!/usr/bin/env bash
# Times one-shot renders of views below a double's range (radius under 1e-308), where the
# perturbation passes carry their differences scaled, and prints the wall time, the result
# line and the escaped pixels' iterations per second (from the run's info log).
# Usage: bench/past_double.sh [build-dir]
#   ARGS=...    further options for every run (for example --no-bla)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
. "$here/bench/common.sh"

# name | size | view
views=(
  "i, r=1e-533|512x512|--view 0 1 1e-533"
  "i, r=1e-1000|640x360|--view 0 1 1e-1000"
)

time_views 16 "${views[@]}"
