#!/usr/bin/env bash
# How soon the window answers, scripted with xdotool under Xvfb, the same steps every run.
# For each depth the program opens at the view, finishes it, and then takes STEPS zoom
# steps (Page Up, about the centre), each timed from the key to the preview (the last
# picture moved and scaled, shown), to the first picture with computed pixels of the new
# view (the coarse pass) and to the finished image (its result line). Then the input latency
# during a long render: an arrow key sent while a deep view renders, timed to the start
# of the next render, and the quit key, timed to the end of the program.
# Usage: bench/interactive.sh [build-dir]
#   STEPS=n     zoom steps timed at each depth (default 3; the median is shown)
#   SIZE=WxH    window size (default 1280x720)
#   THREADS=n   render workers (default: the program's, one per core)
# Targets with all workers: preview <= 0.1 s, coarse pass <= 0.2 s, finished fp32 and
# fp64 steps <= 0.3 s, a 1e-13 step <= 3x the fp64 step (2e-12) at the same centre,
# 1e-30 and 1e-60 steps <= 1.5 s; input answered within 0.1 s.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
prog="$build/abyssquester"
bench_needs_x=1
. "$here/bench/common.sh"
command -v xdotool >/dev/null || { echo "bench needs xdotool" >&2; exit 1; }
PROG="$prog" STEPS="${STEPS:-3}" SIZE="${SIZE:-1280x720}" THREADS="${THREADS:-}" python3 -u - <<'PY'
import os, statistics, subprocess, time

prog, steps, size, threads = os.environ["PROG"], int(os.environ["STEPS"]), os.environ["SIZE"], os.environ["THREADS"]
# A centre in the seahorse valley for the shallower steps; below 1e-34 its digits run
# out, so the deepest step is at a deep benchmark location (kf_5e227's centre).
x = "-0.743643887037158704752191506114773983100000000000000000000"
y = "0.131825904205311970493132056385139790600000000000000000000"
dx = ("-0.74962449737876168207862620426836138684529527812364025754481571424558286479672801698750"
      "2039767791356081486877471965951748581253882975777885730827532104698067397213779")
dy = ("-0.03427010874046016945172951545749474868051534672439111853174854738370595772935930171842"
      "9997787132227942154534366289982005919142082076326747807809784967848438076905104")
# The fp64 step at 2e-12 stays in double precision (its Page Up goes to 1.4e-12); the
# 1e-13 one is perturbation at the same centre.
depths = [("fp32", "-0.75", "0", "2"), ("fp64", x, y, "1e-9"), ("fp64 2e-12", x, y, "2e-12"),
          ("1e-13", x, y, "1e-13"), ("1e-30", x, y, "1e-30"), ("1e-60", dx, dy, "1e-60")]

class Run:
    def __init__(self, view):
        args = [prog, "--size", size, "--verbose", "debug", "--view", *view]
        if threads: args += ["--threads", threads]
        self.out, self.err = open("out.txt", "w+"), open("err.txt", "w+")
        self.p = subprocess.Popen(args, stdout=self.out, stderr=self.err)
        self.w = subprocess.run("timeout 30 xdotool search --sync --onlyvisible --name '^abyssquester'"
                                " | head -1", shell=True, capture_output=True, text=True).stdout.strip()
        subprocess.run(["xdotool", "windowfocus", "--sync", self.w], capture_output=True)
    def text(self, f):
        f.flush()
        return open(f.name).read()
    def lines(self, f, prefix):
        return [l for l in self.text(f).splitlines() if l.startswith(prefix)]
    def wait(self, f, prefix, n, limit=600):
        t0 = time.time()
        while len(self.lines(f, prefix)) < n:
            if time.time() - t0 > limit: return None
            time.sleep(0.002)
        return time.time()
    def key(self, k):
        subprocess.run(["xdotool", "key", "--window", self.w, k])
    def quit(self):
        t0 = time.time()
        self.key("q")
        subprocess.run(["xdotool", "keyup", "q"], capture_output=True)
        try: self.p.wait(30)
        except subprocess.TimeoutExpired: self.p.kill(); self.p.wait()
        return time.time() - t0

def step(run, results):
    done = len(run.lines(run.out, ","))
    shown = len(run.lines(run.err, "DEBUG\tshown: "))
    t0 = time.time()
    run.key("Prior")
    preview = coarse = None
    while True:
        s = run.lines(run.err, "DEBUG\tshown: ")[shown:]
        now = time.time()
        if s and preview is None: preview = now - t0
        # The first display with computed pixels of the new view (its progress past 0).
        if coarse is None and any(float(l.split()[-1]) > 0 for l in s): coarse = now - t0
        if len(run.lines(run.out, ",")) > done: break
        if now - t0 > 300: return
        time.sleep(0.002)
    finished = time.time() - t0
    results.append((preview, coarse if coarse is not None else finished, finished))

def med(v):
    v = [a for a in v if a is not None]
    return statistics.median(v) if v else float("nan")

print("%-12s %9s %9s %9s  %s" % ("step at", "preview", "coarse", "finished", "result line"))
table = {}
for name, *view in depths:
    run = Run(view)
    if run.wait(run.out, ",", 1) is None:
        print("%-12s did not finish" % name); run.quit(); continue
    results = []
    for _ in range(steps): step(run, results)
    run.quit()
    last = run.lines(run.out, ",")[-1] if run.lines(run.out, ",") else ""
    table[name] = [med([r[i] for r in results]) for i in range(3)]
    print("%-12s %8.3fs %8.3fs %8.3fs  %s" % (name, *table[name], last))
if "fp64 2e-12" in table and "1e-13" in table:
    print("1e-13 step / fp64 step at 2e-12: %.2f" % (table["1e-13"][2] / table["fp64 2e-12"][2]))

# Input during a long render: an arrow key a moment into each render of a deep view.
run = Run(depths[-2][1:])
run.wait(run.err, "INFO\tpass: 1", 1)
lat = []
for k in ["Right", "Left", "Right", "Left", "Right"]:
    time.sleep(0.5)
    n = len(run.lines(run.err, "NOTICE\tview.real"))
    t0 = time.time()
    run.key(k)
    if run.wait(run.err, "NOTICE\tview.real", n + 1, 30) is None: lat.append(None); continue
    lat.append(time.time() - t0)
time.sleep(0.5)
q = run.quit()
print("input during a 1e-30 render: median %.3f s, worst %.3f s; quit %.3f s" %
      (med(lat), max(a for a in lat if a is not None), q))
PY
