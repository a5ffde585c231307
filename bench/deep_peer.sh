#!/usr/bin/env bash
# The peer deep-zoom renderer's seven views side by side with abyssquester: for each view
# the peer's whole-process wall time, then abyssquester's for the same view and size, and
# the ratio (abyssquester / peer; below 1 is faster), all in one run, first on every core
# and then both programs on two (taskset -c 0,1). Beside abyssquester's time: its result
# line and the share of its run the render workers waited for the reference orbit and
# table (from its info log).
# Usage: bench/deep_peer.sh [build-dir]
#   VIEWS="a b c d e f g"   the views to run (default all)
#   RUNS=n                  runs per command, the median kept (default 1)
#   CORES="all 0,1"         the core sets to run on ("all": no taskset)
#   SHARED=dir              where the peer and the parameter files are (default: the
#                           first "shared" folder beside the tree or one level up)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
shared="${SHARED:-}"
for d in "$here/../shared" "$here/../../shared"; do
  [ -n "$shared" ] || { [ -x "$d/peers/fraktaler-3/run.sh" ] && shared="$(cd "$d" && pwd)"; } || true
done
peer="$shared/peers/fraktaler-3"
fixtures="$shared/fixtures/kfr"
[ -x "$peer/run.sh" ] && [ -d "$fixtures" ] ||
  { echo "no peer and parameter files found beside the tree (set SHARED)" >&2; exit 1; }
. "$here/bench/common.sh"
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

# Wall time in seconds of one run of a command, "-" when it failed; its output goes to
# out and err.
wall() {
  local t0 t1 rc=0
  t0="$(date +%s.%N)"
  "$@" >"$work/out" 2>"$work/err" || rc=$?
  t1="$(date +%s.%N)"
  if [ "$rc" -ne 0 ]; then echo -; else python3 -c "print('%.3f' % ($t1 - $t0))"; fi
}

# The median of RUNS wall times of a command; "-" when a run failed.
wall_median() {
  local ts=() k
  for ((k = 0; k < runs; k++)); do ts+=("$(wall "$@")"); done
  python3 -c 'import statistics,sys
t = sys.argv[1:]
print("-" if "-" in t else "%.3f" % statistics.median(map(float, t)))' "${ts[@]}"
}

for cores in ${CORES:-all 0,1}; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  echo "cores: $cores ($(${pin[@]+"${pin[@]}"} nproc) usable)"
  printf '%-4s %9s %9s %7s %8s  %s\n' view peer aq ratio waited "result line"
  for v in "${views[@]}"; do
    IFS='|' read -r name toml popt args <<<"$v"
    case " ${VIEWS:-a b c d e f g} " in *" $name "*) ;; *) continue ;; esac
    # The peer's run.sh prints its own wall time; the median of ours is the same measure.
    tp="$(wall_median ${pin[@]+"${pin[@]}"} "$peer/run.sh" "$peer/$toml" $popt)"
    # A peer that cannot run here (a build for another processor) leaves its columns empty.
    [ "$tp" != - ] || echo "peer failed: $(tail -c 300 "$work/err" | tr '\n' ' ')" >&2
    # shellcheck disable=SC2086
    ta="$(wall_median ${pin[@]+"${pin[@]}"} "$prog" $args --verbose info)"
    line="$(tail -1 "$work/out")"
    waited="$(sed -n 's/^INFO\twaited for the reference orbit and table: .* s (\(.*\))$/\1/p' "$work/err" | tail -1)"
    ratio="$(python3 -c "import sys; a, p = sys.argv[1:]; print('-' if '-' in (a, p) else '%.2f' % (float(a) / float(p)))" "$ta" "$tp")"
    printf '%-4s %9s %9s %7s %8s  %s\n' "$name" "$tp" "$ta" "$ratio" "${waited:--}" "$line"
    rm -f ./*.exr abyssquester_*.ppm
  done
done
