#!/usr/bin/env bash
# Times one-shot renders of views below a double's range (radius under 1e-308), where the
# perturbation passes carry their differences scaled, and prints the wall time, the result
# line and the escaped pixels' iterations per second (from the run's info log).
# Usage: bench/past_double.sh [build-dir]   (runs under Xvfb when there is no display)
#   ARGS=...    further options for every run (for example --no-bla)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
extra="${ARGS:-}"
. "$here/bench/common.sh"

# name | size | view
views=(
  "i, r=1e-533|512x512|--view 0 1 1e-533"
  "i, r=1e-1000|640x360|--view 0 1 1e-1000"
)

printf '%-16s %-10s %9s %14s  %s\n' view size wall "iterations/s" "result line"
for v in "${views[@]}"; do
  IFS='|' read -r name vsize view <<<"$v"
  args="--one-shot --size $vsize $extra $view"
  t0="$(date +%s.%N)"
  "$prog" $args --verbose info >"$work/out" 2>"$work/err" || true
  t="$(python3 -c "print($(date +%s.%N) - $t0)")"
  line="$(tail -1 "$work/out")"
  iters="$(sed -n "s/^INFO\tescaped pixels' iterations: //p" "$work/err" | tail -1)"
  ips="$(python3 -c "print('%.3g' % (${iters:-0} / $t))")"
  printf '%-16s %-10s %8.3fs %14s  %s\n' "$name" "$vsize" "$t" "$ips" "$line"
  rm -f abyssquester_*.ppm
done
