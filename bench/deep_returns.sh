#!/usr/bin/env bash
# Times one-shot renders of views below a double's range whose reference comes back to 0
# below a double's range too (kf_1e1086, and the period-800 nucleus of the needle), and
# of two scaled views without such returns (the per-iteration cost of the scaled step),
# with the result line. Given a second build directory, runs it on the same views in the
# same run and prints the ratio (this build / the other).
# Usage: bench/deep_returns.sh [build-dir [other-build-dir]]
#   RUNS=n      runs per view, the median kept (default 3)
#   SHARED=dir  where the parameter files are (default: "shared" beside the tree or one up)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
other=""
[ -z "${2:-}" ] || other="$(cd "$2" && pwd)/abyssquester"
runs="${RUNS:-3}"
. "$here/bench/common.sh"
fixtures="$bench_shared/fixtures/kfr"
[ -d "$fixtures" ] || { echo "no parameter files beside the tree (set SHARED)" >&2; exit 1; }

# The nucleus of period 800 nearest -2, by Newton's method at 3000 bits.
needle="$(python3 - <<'EOF'
from decimal import Decimal, getcontext
getcontext().prec = 1000
pi = Decimal("3.14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482534211706798214808651328230664709384460955058223172535940812848111745028410270193852110555964462294895493038196")
c = Decimal(-2) + pi * pi / 3 / Decimal(4) ** 799
for _ in range(12):
    z = dz = Decimal(0)
    for _ in range(800):
        dz = 2 * z * dz + 1
        z = z * z + c
    c -= z / dz
print(c)
EOF
)"

# name | size | options
views=(
  "kf_1e1086|64x36|$fixtures/kf_1e1086.kfr"
  "needle period 800 r=1e-873|320x180|--view $needle 0 1e-873"
  "kf_4e533|256x256|$fixtures/kf_4e533.kfr"
  "0+1i r=1e-1000|640x360|--view 0 1 1e-1000"
)

printf '%-28s %-8s %9s' view size wall
[ -z "$other" ] || printf ' %9s %7s' other ratio
printf '  %s\n' "result line"
for v in "${views[@]}"; do
  IFS='|' read -r name vsize view <<<"$v"
  args="--one-shot --size $vsize $view"
  t="$(median 0 "$runs" "$prog $args")"
  line="$("$prog" $args 2>/dev/null | tail -1)"
  printf '%-28s %-8s %8.3fs' "$name" "$vsize" "$t"
  if [ -n "$other" ]; then
    t2="$(median 0 "$runs" "$other $args")"
    printf ' %8.3fs %7.2f' "$t2" "$(python3 -c "print($t / $t2)")"
  fi
  printf '  %s\n' "$line"
  rm -f abyssquester_*.ppm
done
