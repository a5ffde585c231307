#!/usr/bin/env bash
# The peer deep-zoom renderer's seven views side by side with abyssquester: for each view
# the peer's whole-process wall time, then abyssquester's for the same view and size, and
# the ratio (abyssquester / peer; below 1 is faster), all in one run, first on every core
# and then both programs on two (taskset -c 0,1). Beside abyssquester's time: its result
# line and the share of its run the render workers waited for the reference orbit and
# table (from its info log). On a machine that others share, the processor time (user and
# system, "cpu") moves less than the wall time. With BEFORE, an earlier build renders each
# view in the same run, and "after" is abyssquester's processor time over its.
# Usage: bench/deep_peer.sh [build-dir]
#   VIEWS="a b c d e f g"   the views to run (default all)
#   RUNS=n                  runs per command, the median kept (default 1)
#   CORES="all 0,1"         the core sets to run on ("all": no taskset)
#   SHARED=dir              where the peer and the parameter files are (default: the
#                           first "shared" folder beside the tree or one level up)
#   BEFORE=program          an earlier abyssquester to time beside this one
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
. "$here/bench/common.sh"
peer="$bench_shared/peers/fraktaler-3"
fixtures="$bench_shared/fixtures/kfr"
[ -x "$peer/run.sh" ] && [ -d "$fixtures" ] ||
  { echo "no peer and parameter files found beside the tree (set SHARED)" >&2; exit 1; }
runs="${RUNS:-1}"

spiral="-0.10109636384562216102578544573862256546380544282625 0.95628651080914150077109605772997743580983333651053"
g_centre="-0.10109636384562216102578544573889579370289246304875986805534153477238568901111435421209216009289 0.95628651080914150077109605772939631398819372416619245272620250421330442130014747545025819165422"
# name | peer view | peer option | abyssquester options
views=(
  "a|a.f3.toml||--one-shot"
  "b|b.f3.toml||--one-shot --view -0.743643887037151 0.131825904205330 1e-10"
  "c|c.f3.toml||--one-shot --view $spiral 1e-30"
  "d|d.f3.toml||--one-shot --size 1024x1024 $fixtures/kf_1e50.kfr"
  "e|e.f3.toml|--long-double|--one-shot --size 512x512 $fixtures/kf_4e533.kfr"
  "f|f.f3.toml||--one-shot --size 640x360 $fixtures/kf_5e227.kfr"
  "g|g.f3.toml||--one-shot --size 640x360 --view $g_centre 6e-63"
)

# Wall and processor time in seconds of one run of a command ("wall cpu"), "- -" when it
# failed; its output goes to out and err.
measure() {
  python3 - "$work/out" "$work/err" "$@" <<'PY'
import os, subprocess, sys, time
out, err, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
t0 = time.monotonic()
with open(out, "w") as o, open(err, "w") as e:
    rc = subprocess.call(cmd, stdout=o, stderr=e)
wall = time.monotonic() - t0
r = os.times()
print("- -" if rc else "%.3f %.3f" % (wall, r.children_user + r.children_system))
PY
}

# The medians of RUNS wall and processor times of a command ("wall cpu"); "- -" when a run
# failed.
measure_median() {
  local ts=() k
  for ((k = 0; k < runs; k++)); do ts+=("$(measure "$@")"); done
  python3 -c 'import statistics,sys
t = [x.split() for x in sys.argv[1:]]
if any("-" in x for x in t): print("- -")
else: print(" ".join("%.3f" % statistics.median(float(x[i]) for x in t) for i in (0, 1)))' "${ts[@]}"
}

# a / b to two places, "-" when either is missing.
ratio() {
  python3 -c "import sys; a, b = sys.argv[1:]; print('-' if '-' in (a, b) else '%.2f' % (float(a) / float(b)))" "$1" "$2"
}

for cores in ${CORES:-all 0,1}; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  echo "cores: $cores ($(${pin[@]+"${pin[@]}"} nproc) usable)"
  if [ -n "${BEFORE:-}" ]; then
    printf '%-4s %9s %9s %9s %7s %9s %9s %6s %8s  %s\n' view peer aq cpu ratio before cpu after \
      waited "result line"
  else
    printf '%-4s %9s %9s %9s %7s %8s  %s\n' view peer aq cpu ratio waited "result line"
  fi
  for v in "${views[@]}"; do
    IFS='|' read -r name toml popt args <<<"$v"
    case " ${VIEWS:-a b c d e f g} " in *" $name "*) ;; *) continue ;; esac
    # The peer's run.sh prints its own wall time; the median of ours is the same measure.
    read -r tp _ <<<"$(measure_median ${pin[@]+"${pin[@]}"} "$peer/run.sh" "$peer/$toml" $popt)"
    # A peer that cannot run here (a build for another processor) leaves its columns empty.
    [ "$tp" != - ] || echo "peer failed: $(tail -c 300 "$work/err" | tr '\n' ' ')" >&2
    # shellcheck disable=SC2086
    read -r ta ca <<<"$(measure_median ${pin[@]+"${pin[@]}"} "$prog" $args --verbose info)"
    line="$(tail -1 "$work/out")"
    waited="$(sed -n 's/^INFO\twaited for the reference orbit and table: .* s (\(.*\))$/\1/p' "$work/err" | tail -1)"
    if [ -n "${BEFORE:-}" ]; then
      # shellcheck disable=SC2086
      read -r tb cb <<<"$(measure_median ${pin[@]+"${pin[@]}"} "$BEFORE" $args)"
      printf '%-4s %9s %9s %9s %7s %9s %9s %6s %8s  %s\n' "$name" "$tp" "$ta" "$ca" \
        "$(ratio "$ta" "$tp")" "$tb" "$cb" "$(ratio "$ca" "$cb")" "${waited:--}" "$line"
    else
      printf '%-4s %9s %9s %9s %7s %8s  %s\n' "$name" "$tp" "$ta" "$ca" "$(ratio "$ta" "$tp")" \
        "${waited:--}" "$line"
    fi
    rm -f ./*.exr abyssquester_*.ppm
  done
done
