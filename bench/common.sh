# Shared by the benchmark scripts: sourced after `here` and `prog` are set. Finds the shared
# folder (`bench_shared`), makes a scratch directory to run in and defines `median WARMUPS RUNS COMMAND...`. The batch
# modes need no display; a script that opens windows of its own sets bench_needs_x=1
# first and is re-run under Xvfb when there is no display.
command -v hyperfine >/dev/null || { echo "bench needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
if [ -n "${bench_needs_x:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${AQ_BENCH_INNER:-}" ]; then
  AQ_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi
# The shared folder beside the tree, or one level up from a worktree's (SHARED sets it): the
# parameter files of the deep views and the peer renderer; empty when there is none.
bench_shared=""
[ -z "${SHARED:-}" ] || bench_shared="$(cd "$SHARED" && pwd)"
for d in "$here/../shared" "$here/../../shared"; do
  [ -n "$bench_shared" ] || { [ -d "$d/fixtures/kfr" ] && bench_shared="$(cd "$d" && pwd)"; } || true
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

median() {  # median wall time in seconds of a command, from hyperfine's JSON
  local warmup="$1" r="$2"; shift 2
  hyperfine -N -w "$warmup" -r "$r" --export-json "$work/h.json" "$@" >"$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/h.json"
}

# Renders each "name|size|view" (a view's options, or a parameter file) once as a one-shot
# with the info log, and prints its wall time, the escaped pixels' iterations per second
# and the result line; with RUNS > 1 the time is hyperfine's median. ARGS adds options to
# every run. Usage: time_views NAME_WIDTH VIEW...
time_views() {
  local width="$1" runs="${RUNS:-1}" extra="${ARGS:-}" v name vsize view args t0 t line iters ips
  shift
  printf "%-${width}s %-10s %9s %14s  %s\n" view size wall "iterations/s" "result line"
  for v in "$@"; do
    IFS='|' read -r name vsize view <<<"$v"
    args="--one-shot --size $vsize $extra $view"
    # One run gives both the time and the log; more go through hyperfine for a median.
    t0="$(date +%s.%N)"
    "$prog" $args --verbose info >"$work/out" 2>"$work/err" || true
    t="$(python3 -c "print($(date +%s.%N) - $t0)")"
    [ "$runs" -le 1 ] || t="$(median 0 "$runs" "$prog $args")"
    line="$(tail -1 "$work/out")"
    iters="$(sed -n "s/^INFO\tescaped pixels' iterations: //p" "$work/err" | tail -1)"
    ips="$(python3 -c "print('%.3g' % (${iters:-0} / $t))")"
    printf "%-${width}s %-10s %8.3fs %14s  %s\n" "$name" "$vsize" "$t" "$ips" "$line"
    rm -f abyssquester_*.ppm
  done
}
