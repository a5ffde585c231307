#!/usr/bin/env bash
# abyssquester beside FractalNow (Debian package fractalnow) and the peer deep-zoom renderer
# of ../shared/peers/fraktaler-3, on the same views at the same size: whole-process wall
# time, medians of several runs of all three in one hyperfine run, and the ratios
# abyssquester / FractalNow and abyssquester / peer (below 1: abyssquester is ahead).
# Then the two views on either side of the step from double precision to perturbation,
# and the ratio of their times.
# All run without a display; FractalNow with one thread per core and its own defaults
# otherwise (including its quad interpolation), in double precision for the shallow
# views and in its arbitrary precision for the deep one; the peer with its defaults
# (its views are copies of its view files with the zoom of each view).
# Usage: bench/compare.sh [build-dir]
#   RUNS=n      runs per program and view (default 5)
#   SIZE=WxH    image size (default 1280x720)
#   THREADS=n   abyssquester's --threads (default: its own choice)
#   CPUS=list   run every program on these cores only (taskset -c), e.g. CPUS=0,1 for
#               the figures of a two-core machine
#   ONLY=regex  only the views whose names match (e.g. ONLY=seahorse)
#   PEER=dir    the peer renderer's directory (default peers/fraktaler-3 in the shared
#               folder beside the tree or a worktree's); none there: its column stays empty
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
runs="${RUNS:-5}"
size="${SIZE:-1280x720}"
command -v fractalnow >/dev/null || { echo "bench needs fractalnow (apt-get install fractalnow)" >&2; exit 1; }
. "$here/bench/common.sh"
peer="${PEER:-$bench_shared/peers/fraktaler-3}"
[ -x "$peer/fraktaler-3" ] || peer=""
width="${size%x*}"
height="${size#*x}"
pin=()
[ -z "${CPUS:-}" ] || pin=(taskset -c "$CPUS")
cores="$("${pin[@]}" nproc)"
threads=()
[ -z "${THREADS:-}" ] || threads=(--threads "$THREADS")
# The peer's run script installs the libraries it lacks; the timed runs call the program
# as the script does, without the script's own start-up.
if [ -n "$peer" ] && ! (cd "$work" && "$peer/run.sh" "$peer/a.f3.toml" >/dev/null 2>&1); then
  echo "the peer renderer does not run on this machine (its build may need instructions this processor lacks): no peer figures" >&2
  peer=""
fi

# name | centre x | centre y | radius | FractalNow float type (none: not run) |
# FractalNow iteration limit | the peer's view file (none: not run)
# (the limits are above the largest count abyssquester reports for the view)
views=(
  "default view|-0.75|0|2|double|2100|a.f3.toml"
  "seahorse r=1e-10 (fp64)|-0.743643887037151|0.131825904205330|1e-10|double|10000|b.f3.toml"
  "seahorse r=9.1e-13 (fp64)|-0.743643887037151|0.131825904205330|9.1e-13|none|0|none"
  "seahorse r=6.4e-13 (perturbation)|-0.743643887037151|0.131825904205330|6.4e-13|none|0|b.f3.toml"
  "spirals r=1e-30 (perturbation)|-0.10109636384562216102578544573862256546380544282625|0.95628651080914150077109605772997743580983333651053|1e-30|mp|10000|c.f3.toml"
)

echo "$size, $cores cores${CPUS:+ (taskset -c $CPUS)}, medians of $runs runs"
printf '%-36s %10s %10s %10s %8s %8s\n' view abyssquester FractalNow peer "/FN" "/peer"
declare -A seconds
for v in "${views[@]}"; do
  IFS='|' read -r name cx cy r float iters toml <<<"$v"
  [[ "$name" =~ ${ONLY:-.} ]] || continue
  commands=("env -u DISPLAY ${pin[*]} $prog --one-shot --size $size ${threads[*]} --view $cx $cy $r")
  labels=(aq)
  if [ "$float" != none ]; then
    # FractalNow spans the whole view: twice the radius high, as wide as the image's aspect.
    spans="$(python3 -c "r=float('$r'); print('%.17g %.17g' % (2*r*$width/$height, 2*r))")"
    printf 'c075\nmandelbrot\n%s %s %s\n1000 %s\n1\n0x0\niterationcount\nsmooth\nidentity\n0.025 0\n0 0xff 0.25 0xffffff 0.5 0xffff00 0.75 0xff0000 1 0xff\n' \
      "$cx" "$cy" "$spans" "$iters" >"$work/view.config"
    commands+=("env -u DISPLAY ${pin[*]} fractalnow -j $cores -l $float -L 128 -c $work/view.config -x $width -y $height -o $work/fractalnow.ppm")
    labels+=(fn)
  fi
  if [ -n "$peer" ] && [ "$toml" != none ]; then
    # The peer's zoom is 2 / radius; its image is the view's size.
    python3 - "$peer/$toml" "$r" "$width" "$height" >"$work/peer.toml" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
text = re.sub(r'(?m)^location\.zoom = .*$', 'location.zoom = "%.6g"' % (2 / float(sys.argv[2])), text)
text = re.sub(r'(?m)^image\.width = .*$', 'image.width = %s' % sys.argv[3], text)
text = re.sub(r'(?m)^image\.height = .*$', 'image.height = %s' % sys.argv[4], text)
print(text, end='')
EOF
    mkdir -p "$work/home"
    commands+=("env HOME=$work/home ${pin[*]} $peer/fraktaler-3 --batch -P -w none.toml $work/peer.toml")
    labels+=(peer)
  fi
  hyperfine -N -w 1 -r "$runs" --export-json "$work/h.json" "${commands[@]}" \
    >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
  line="$(python3 - "$work/h.json" "$name" "${labels[*]}" <<'EOF'
import json, sys
t = dict(zip(sys.argv[3].split(), (r["median"] for r in json.load(open(sys.argv[1]))["results"])))
a = t["aq"]
cell = lambda k: "%8.3f s" % t[k] if k in t else "%10s" % "-"
ratio = lambda k: "%8.2f" % (a / t[k]) if k in t else "%8s" % "-"
print("%.6f|%-36s %10s %10s %10s %8s %8s" % (a, sys.argv[2], cell("aq"), cell("fn"), cell("peer"), ratio("fn"), ratio("peer")))
EOF
)"
  seconds["$name"]="${line%%|*}"
  echo "${line#*|}"
  rm -f abyssquester_*.ppm ./*.exr
done
fp64="${seconds["seahorse r=9.1e-13 (fp64)"]:-}" fpxx="${seconds["seahorse r=6.4e-13 (perturbation)"]:-}"
[ -z "$fp64" ] || [ -z "$fpxx" ] ||
  python3 -c "print('%-36s %10.2f   (6.4e-13 over 9.1e-13: the cost of the step to perturbation)' % ('perturbation / fp64, same centre', $fpxx / $fp64))"
