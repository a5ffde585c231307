#!/usr/bin/env bash
# How the render of the double-precision view r=1e-10 scales with the number of render
# workers: the render's own elapsed time (start-up and saving left out), median of
# several runs, and the speed-up over one worker; beside them the cores the whole run
# kept busy (its processor time over its wall time): a speed-up well below that points
# at the run's serial parts, one beside it at work the machine could not give cores to
# (a loaded machine). Then the start-up time (--overhead)
# and the peak resident memory of one-shot runs, as they vary with the workers.
# Usage: bench/scaling.sh [build-dir]
#   RUNS=n      runs per worker count (default 5)
#   SIZE=WxH    image size (default 1280x720)
#   COUNTS="1 2 4 ..."   worker counts (default 1 2 4 8 and every available core)
#   CPUS=list   run on these cores only (taskset -c), e.g. CPUS=0,1 for a two-core machine
# Targets: every core at least 8 times as fast as one worker; the 4K double-precision view
# within 1.2 GB.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
runs="${RUNS:-5}"
size="${SIZE:-1280x720}"
. "$here/bench/common.sh"
pin=()
[ -z "${CPUS:-}" ] || pin=(taskset -c "$CPUS")
cores="$("${pin[@]}" nproc)"
counts="${COUNTS:-$(printf '%s\n' 1 2 4 8 "$cores" | awk -v n="$cores" '$1 <= n' | sort -nu | tr '\n' ' ')}"
view=(--view -0.743643887037151 0.131825904205330 1e-10)

render_median() {  # median render time in seconds with $1 workers, and the busy cores
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time.txt" -f '%e %U %S' env -u DISPLAY "${pin[@]}" "$prog" --one-shot --size "$size" --threads "$1" --verbose info "${view[@]}" 2>&1 >/dev/null |
      sed -n 's/^INFO\telapsed time: //p' | tail -1 | tr '\n' ' '
    awk '{ printf "%.2f\n", ($2 + $3) / $1 }' "$work/time.txt"
    rm -f abyssquester_*.ppm
  done | sort -g | awk '{ v[NR] = $1; c[NR] = $2 } END { m = int((NR + 1) / 2); print v[m], c[m] }'
}

peak_rss() {  # peak resident memory in MB of one run of the arguments
  /usr/bin/time -f '%M' env -u DISPLAY "${pin[@]}" "$prog" "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", $1 / 1024 }'
  rm -f abyssquester_*.ppm
}

echo "render of the r=1e-10 view at $size, $cores cores${CPUS:+ (taskset -c $CPUS)}"
printf '%8s %10s %9s %11s\n' workers render speed-up "cores busy"
one=""
for n in $counts; do
  read -r t busy <<<"$(render_median "$n")"
  [ -n "$one" ] || one="$t"
  printf '%8s %8.3f s %8.2fx %11s\n' "$n" "$t" "$(python3 -c "print($one / $t)")" "$busy"
done

echo
printf '%-40s %10s\n' "start-up, no display (--overhead)" "$(printf '%.3f s' "$(median 1 "$runs" "env -u DISPLAY ${pin[*]} $prog --overhead")")"
printf '%-40s %10s\n' "  with one worker" "$(printf '%.3f s' "$(median 1 "$runs" "env -u DISPLAY ${pin[*]} $prog --overhead --threads 1")")"

echo
printf '%-40s %8s %8s\n' "peak resident memory, one-shot" "1 worker" "default"
for s in 1280x720 3840x2160; do
  for v in "default view" "r=1e-10"; do
    args=(--one-shot --size "$s")
    [ "$v" = "default view" ] || args+=("${view[@]}")
    printf '%-40s %5s MB %5s MB\n' "$v $s" "$(peak_rss "${args[@]}" --threads 1)" "$(peak_rss "${args[@]}")"
  done
done
