#!/usr/bin/env bash
# Times whole one-shot runs (median of several after a warm-up) against --overhead and
# prints start-up time, render time and iterations per second where the count is known.
# Usage: bench/oneshot.sh [build-dir]   (the fp64 loop runs under Xvfb when there is no display)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
prog="$build/abyssquester"
runs="${RUNS:-7}"
bench_needs_x=1
. "$here/bench/common.sh"

# Views: name | arguments | total iterations (empty when not known; the fp64 count is
# that of a plain double-precision escape-time loop over the same 921600 pixels)
views=(
  "default 1280x720|--size 1280x720|"
  "seahorse r=2e-4 1280x720|--size 1280x720 --view -0.743643887037151 0.131825904205330 0.0002|"
  "fp64 seahorse r=1e-10 1280x720|--size 1280x720 --view -0.743643887037151 0.131825904205330 1e-10|1062896098"
  "cardioid interior r=0.01 1280x720|--size 1280x720 --view -0.1 0 0.01|"
  "period-3 bulb interior r=0.01 1280x720|--size 1280x720 --view -0.12 0.75 0.01|"
)
if [ -n "${AQ_BENCH_VIEWS_FILE:-}" ]; then mapfile -t -O "${#views[@]}" views < "$AQ_BENCH_VIEWS_FILE"; fi

if [ -x "$build/bench/bench_fp64_loop" ]; then
  "$build/bench/bench_fp64_loop" | tail -1
fi
overhead="$(median 1 "$runs" "$prog --overhead --size 1280x720")"
printf '%-40s %10s\n' "start-up (--overhead)" "$(printf '%.3f s' "$overhead")"
for v in "${views[@]}"; do
  IFS='|' read -r name args iters <<<"$v"
  t="$(median 1 "$runs" "$prog --one-shot $args")"
  line="$("$prog" --one-shot $args 2>/dev/null | tail -1)"
  render="$(python3 -c "print(max(0.0, $t - $overhead))")"
  rate=""
  if [ -n "$iters" ]; then
    rate="$(python3 -c "r=$render; print('%.2f Giter/s' % ($iters / r / 1e9) if r > 0 else '')")"
  fi
  printf '%-40s one-shot %.3f s  render %.3f s  %s  [%s]\n' "$name" "$t" "$render" "$rate" "$line"
  rm -f abyssquester_*.ppm
done
