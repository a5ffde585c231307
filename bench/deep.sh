#!/usr/bin/env bash
# Times one-shot renders of deep views (perturbation method) and prints, for each, the
# wall time (median), the render time after start-up, an estimate of the high-precision
# work (reference search, series and orbit: the same view rendered at 2x2 pixels, less
# start-up) and the passes it took.
# Usage: bench/deep.sh [build-dir]
#   RUNS=n      runs per view (default 3)
#   SIZE=WxH    image size for the views marked as full-size (default 1280x720)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
runs="${RUNS:-3}"
size="${SIZE:-1280x720}"
. "$here/bench/common.sh"

# name | size | runs | view
views=(
  "spirals r=1e-30|$size|$runs|-0.10109636384562216102578544573862256546380544282625 0.95628651080914150077109605772997743580983333651053 1e-30"
  "period-240 minibrot r=1e-50|$size|$runs|-0.10109636384562216102578544573777206010908464643428465616859730533091104879102758 0.95628651080914150077109605773004245200694072741652029809919570680209311972989974 1e-50"
  "period-90 minibrot r=1e-100|$size|$runs|-1.9999999999999999999999999999999999999999999999999999903396739456290559712408136969302293386226528599719787235988706525754509478694 2e-101 1e-100"
  # The period-8007 minibrot filling the view: pixels need 1e4..1e6 iterations, so on a
  # software renderer this one runs at a reduced size.
  "period-8007 minibrot r=3e-32|${MINI_SIZE:-128x72}|1|-0.7436438870371587047521915061147797782152562079481812898168839018185607 0.1318259042053119704931320563851406789729522793289189662091276774655135 3e-32"
)

overhead="$(median 0 "$runs" "$prog --overhead --size 2x2")"
printf 'start-up (--overhead): %.3f s\n' "$overhead"
printf '%-30s %-9s %9s %9s %9s %7s  %s\n' view size wall render "orbit+sa" passes "result line"
for v in "${views[@]}"; do
  IFS='|' read -r name vsize vruns view <<<"$v"
  args="--one-shot --size $vsize --view $view"
  t="$(median 0 "$vruns" "$prog $args")"
  "$prog" $args --verbose info >"$work/out" 2>"$work/err" || true
  line="$(tail -1 "$work/out")"
  passes="$(grep -c "$(printf '^INFO\tpass:')" "$work/err" || true)"
  hp="$(median 0 1 "$prog --one-shot --size 2x2 --view $view")"
  render="$(python3 -c "print(max(0.0, $t - $overhead))")"
  hp="$(python3 -c "print(max(0.0, $hp - $overhead))")"
  printf '%-30s %-9s %8.3fs %8.3fs %8.3fs %7s  %s\n' "$name" "$vsize" "$t" "$render" "$hp" "$passes" "$line"
  rm -f abyssquester_*.ppm
done
