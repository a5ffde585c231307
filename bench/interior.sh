#!/usr/bin/env bash
# Times the deep view g (6e-63 beside a period-6025 component, a third of it interior) as
# the peer benchmark has it, at 128x72 on one render worker and at 640x360 on every core,
# for one or more builds side by side in one run (before and after a change: the same
# view, the same load), with the result line of each.
# Usage: bench/interior.sh [build-dir-or-program ...]   (default: build)
#   RUNS=n      runs per command, the median kept (default 1: the large view takes a minute)
#   SIZES="128x72:1 640x360:all"   size and workers of each run
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
progs=()
for p in "${@:-$here/build}"; do
  if [ -d "$p" ]; then progs+=("$(cd "$p" && pwd)/abyssquester"); else progs+=("$(realpath "$p")"); fi
done
prog="${progs[0]}"
. "$here/bench/common.sh"

g_centre="-0.10109636384562216102578544573889579370289246304875986805534153477238568901111435421209216009289 0.95628651080914150077109605772939631398819372416619245272620250421330442130014747545025819165422"
runs="${RUNS:-1}"

printf '%-10s %-7s %9s  %s\n' size workers wall "program: result line"
for s in ${SIZES:-128x72:1 640x360:all}; do
  size="${s%%:*}" workers="${s##*:}"
  threads=()
  [ "$workers" = all ] || threads=(--threads "$workers")
  for p in "${progs[@]}"; do
    args=(--one-shot --size "$size" --view $g_centre 6e-63 "${threads[@]}")
    t0="$(date +%s.%N)"
    "$p" "${args[@]}" >"$work/out" 2>"$work/err" || true
    t="$(python3 -c "print('%.3f' % ($(date +%s.%N) - $t0))")"
    [ "$runs" -le 1 ] || t="$(median 0 "$runs" "$p ${args[*]}")"
    printf '%-10s %-7s %8ss  %s: %s\n' "$size" "$workers" "$t" "$p" "$(tail -1 "$work/out")"
    rm -f abyssquester_*.ppm
  done
done
