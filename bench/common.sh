# Shared by the benchmark scripts: sourced after `here` and `prog` are set. Makes a
# scratch directory to run in and defines `median WARMUPS RUNS COMMAND...`. The batch
# modes need no display; a script that opens windows of its own sets bench_needs_x=1
# first and is re-run under Xvfb when there is no display.
command -v hyperfine >/dev/null || { echo "bench needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
if [ -n "${bench_needs_x:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${AQ_BENCH_INNER:-}" ]; then
  AQ_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

median() {  # median wall time in seconds of a command, from hyperfine's JSON
  local warmup="$1" r="$2"; shift 2
  hyperfine -N -w "$warmup" -r "$r" --export-json "$work/h.json" "$@" >"$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/h.json"
}
