#!/usr/bin/env bash
# Times one-shot renders of views below a double's range (radius under 1e-308), where the
# perturbation passes carry their differences scaled, and prints the wall time, the result
# line and the escaped pixels' iterations per second (from the run's info log).
# Then the step from double precision to perturbation: one centre at 9.1e-13 (the last
# double-precision view of a 720-pixel-high image) and at 6.4e-13, 1e-14 and 1e-16
# (perturbation), and 6.4e-13 with --fp64-longer, timed side by side in one hyperfine run
# on all cores and on two (taskset -c 0,1), with each time's ratio to the double-precision
# one.
# Usage: bench/past_double.sh [build-dir]
#   ARGS=...    further options for every run (for example --no-bla)
#   RUNS=n      runs per view of the step (default 3)
#   SIZE=WxH    the step's image size (default 1280x720)
#   ONLY=step   the step only; ONLY=deep the views below a double's range only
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

[ "${ONLY:-}" = step ] || RUNS=1 time_views 16 "${views[@]}"
[ "${ONLY:-}" != deep ] || exit 0

# The step: label | radius | options; the first is the double-precision view the others
# are measured against. --fp64-longer is the opt-in that stays in double precision.
centre="-0.743643887037151 0.131825904205330"
steps=("9.1e-13|9.1e-13|" "6.4e-13|6.4e-13|" "1e-14|1e-14|" "1e-16|1e-16|"
       "6.4e-13, --fp64-longer|6.4e-13|--fp64-longer")
size="${SIZE:-1280x720}"
step() {  # step [CPUS]: one hyperfine run of every view, pinned to CPUS when given
  local pin=() v label r opts commands=() labels=()
  [ -z "${1:-}" ] || pin=(taskset -c "$1")
  for v in "${steps[@]}"; do
    IFS='|' read -r label r opts <<<"$v"
    commands+=("${pin[*]} $prog --one-shot --size $size ${ARGS:-} $opts --view $centre $r")
    labels+=("$label")
  done
  hyperfine -N -w 1 -r "${RUNS:-3}" --export-json "$work/h.json" "${commands[@]}" \
    >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
  python3 - "$work/h.json" "$("${pin[@]}" nproc) cores${1:+ (taskset -c $1)}" "${labels[@]}" <<'PY'
import json, sys
t = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
for label, s in zip(sys.argv[3:], t):
    print("%-24s %-24s %8.3f s %8.2f" % (label, sys.argv[2], s, s / t[0]))
PY
  rm -f abyssquester_*.ppm
}
echo
echo "the step to perturbation, $size at $centre, medians of ${RUNS:-3} runs"
printf '%-24s %-24s %10s %8s\n' view cores wall "/9.1e-13"
step
step 0,1
