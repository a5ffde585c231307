#!/usr/bin/env bash
# Times the loading of parameter files with no view in them, in the shapes that once took
# quadratic time or many times their size in memory, at doubling sizes: each doubling
# should about double the time, and the peak memory should stay a small multiple of the
# file's size. The program refuses each file before it opens a window, so no display is
# needed. Usage: bench/load.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
prog="$build/abyssquester"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$prog" "$work" <<'PY'
import os, resource, subprocess, sys, time
prog, work = sys.argv[1], sys.argv[2]
shapes = {
    "GIF of repeated fractint001 blocks": (lambda mb: b"GIF89a" + b"fractint001\x60Fractal\0" * (50000 * mb), [1, 2, 4, 8]),
    "text of x lines": (lambda mb: b"x\n" * (500000 * mb), [25, 50, 100, 200]),
    "Fractint braces": (lambda mb: b"{}" * (500000 * mb), [25, 50, 100]),
}
print(f"{'shape':36} {'MB':>5} {'seconds':>8} {'peak MB':>8}")
for name, (make, sizes) in shapes.items():
    for mb in sizes:
        path = os.path.join(work, "input")
        with open(path, "wb") as f:
            f.write(make(mb))
        size = os.path.getsize(path) / 1e6
        t0 = time.monotonic()
        pid = os.fork()
        if pid == 0:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.dup2(devnull, 2)
            os.execv(prog, [prog, "--one-shot", path])
        _, status, usage = os.wait4(pid, 0)
        t = time.monotonic() - t0
        print(f"{name:36} {size:5.0f} {t:8.2f} {usage.ru_maxrss / 1024:8.0f}", flush=True)
        os.remove(path)
PY
