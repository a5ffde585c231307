#!/usr/bin/env bash
# Times one-shot renders of deep views with the bilinear approximation table and prints,
# for each, the wall time (median), the result line and the escaped pixels' iterations
# per second (from the run's info log; interior pixels are not counted).
# Usage: bench/bla.sh [build-dir]
#   RUNS=n      runs per view (default 1: the large views take minutes)
#   ARGS=...    further options for every run (for example --no-bla)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
. "$here/bench/common.sh"
kfr="${KFR:-$bench_shared/fixtures/kfr}"

# name | size | view or parameter file
views=(
  "kf_1e50|1024x1024|$kfr/kf_1e50.kfr"
  "kf_5e227|640x360|$kfr/kf_5e227.kfr"
  "period-8007 minibrot r=3e-32|128x72|--view -0.7436438870371587047521915061147797782152562079481812898168839018185607 0.1318259042053119704931320563851406789729522793289189662091276774655135 3e-32"
  # Centred on a period-77 nucleus, a tenth of its component's size: all interior.
  "inside a period-77 minibrot|800x450|--view -0.101096363778986371256649717207620041611000 0.9562865108929977643046784271409928019954950 1.25e-21"
  "inside the main cardioid|64x36|--view -0.1 0 1e-20"
  "inside the main cardioid|1280x720|--view -0.1 0 1e-20"
)

time_views 30 "${views[@]}"
