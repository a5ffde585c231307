#!/usr/bin/env bash
# The memory a one-shot run touches and what it costs: wall time, processor time (user and
# system), peak resident memory and minor page faults, medians of runs that take turns
# among the builds given, so that every build sees the same load. Views: the 1e-30 spiral
# and the default view at 1280x720, and kf_5e227 at 640x360 (with the shared folder).
# Usage: bench/pages.sh [BUILD-DIR...]   (default: this tree's build)
#   RUNS=N   runs of each build and view (default 9), after one warm-up each
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
builds=()
for b in "${@:-$here/build}"; do builds+=("$(cd "$b" && pwd)/abyssquester"); done
prog="${builds[0]}"
. "$here/bench/common.sh"
views=(
  "spiral 1e-30 1280x720|--size 1280x720 --view -0.10109636384562216102578544573862256546380544282625 0.95628651080914150077109605772997743580983333651053 1e-30"
  "default 1280x720|--size 1280x720"
)
kfr="$bench_shared/fixtures/kfr/kf_5e227.kfr"
[ -z "$bench_shared" ] || [ ! -f "$kfr" ] || views+=("kf_5e227 640x360|--size 640x360 $kfr")
for v in "${views[@]}"; do
  IFS='|' read -r name args <<<"$v"
  echo "$name"
  python3 - "${RUNS:-9}" "$args" "${builds[@]}" <<'PY'
import os, shlex, statistics, subprocess, sys, time
runs, args, progs = int(sys.argv[1]), shlex.split(sys.argv[2]), sys.argv[3:]
seen = {p: [] for p in progs}
for r in range(runs + 1):
    for p in (progs if r % 2 == 0 else progs[::-1]):
        t0 = time.monotonic()
        child = subprocess.Popen([p, "--one-shot"] + args, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, use = os.wait4(child.pid, 0)
        wall = time.monotonic() - t0
        for f in os.listdir("."):
            if f.startswith("abyssquester_"): os.unlink(f)
        if status != 0: sys.exit("%s failed" % p)
        if r > 0: seen[p].append((wall, use.ru_utime, use.ru_stime, use.ru_maxrss / 1024, use.ru_minflt))
first = None
for p in progs:
    m = [statistics.median(x[i] for x in seen[p]) for i in range(5)]
    cpu = statistics.median(x[1] + x[2] for x in seen[p])
    line = "  %-50s wall %7.1f ms  user %6.0f  sys %5.0f ms  peak %5.0f MB  faults %6.0f" % (
        p[-50:], m[0] * 1e3, m[1] * 1e3, m[2] * 1e3, m[3], m[4])
    if first: line += "  (wall x%.3f, cpu x%.3f)" % (m[0] / first[0], cpu / first[1])
    else: first = (m[0], cpu)
    print(line)
PY
done
