#!/usr/bin/env bash
# abyssquester and FractalNow (Debian package fractalnow) side by side on three views at
# the same size: whole-process wall time, medians of several runs in one hyperfine run,
# and the ratio abyssquester / FractalNow (below 1: abyssquester is ahead).
# Both run without a display; FractalNow with one thread per core and its own defaults
# otherwise (including its quad interpolation), in double precision for the shallow
# views and in its arbitrary precision for the deep one.
# Usage: bench/compare.sh [build-dir]
#   RUNS=n      runs per program and view (default 5)
#   SIZE=WxH    image size (default 1280x720)
#   THREADS=n   abyssquester's --threads (default: its own choice)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
runs="${RUNS:-5}"
size="${SIZE:-1280x720}"
command -v fractalnow >/dev/null || { echo "bench needs fractalnow (apt-get install fractalnow)" >&2; exit 1; }
. "$here/bench/common.sh"
width="${size%x*}"
height="${size#*x}"
cores="$(nproc)"
threads=()
[ -z "${THREADS:-}" ] || threads=(--threads "$THREADS")

# name | centre x | centre y | radius | FractalNow float type | FractalNow iteration limit
# (the limits are above the largest count abyssquester reports for the view)
views=(
  "default view|-0.75|0|2|double|2100"
  "seahorse r=1e-10 (fp64)|-0.743643887037151|0.131825904205330|1e-10|double|10000"
  "spirals r=1e-30 (perturbation)|-0.10109636384562216102578544573862256546380544282625|0.95628651080914150077109605772997743580983333651053|1e-30|mp|10000"
)

printf '%-34s %12s %12s %8s\n' view abyssquester FractalNow ratio
for v in "${views[@]}"; do
  IFS='|' read -r name cx cy r float iters <<<"$v"
  # FractalNow spans the whole view: twice the radius high, as wide as the image's aspect.
  spans="$(python3 -c "r=float('$r'); print('%.17g %.17g' % (2*r*$width/$height, 2*r))")"
  printf 'c075\nmandelbrot\n%s %s %s\n1000 %s\n1\n0x0\niterationcount\nsmooth\nidentity\n0.025 0\n0 0xff 0.25 0xffffff 0.5 0xffff00 0.75 0xff0000 1 0xff\n' \
    "$cx" "$cy" "$spans" "$iters" >"$work/view.config"
  hyperfine -N -w 1 -r "$runs" --export-json "$work/h.json" \
    "env -u DISPLAY $prog --one-shot --size $size ${threads[*]} --view $cx $cy $r" \
    "env -u DISPLAY fractalnow -j $cores -l $float -L 128 -c $work/view.config -x $width -y $height -o $work/fractalnow.ppm" \
    >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
  python3 - "$work/h.json" "$name" <<'EOF'
import json, sys
a, f = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
print("%-34s %10.3f s %10.3f s %8.2f" % (sys.argv[2], a, f, a / f))
EOF
  rm -f abyssquester_*.ppm
done
