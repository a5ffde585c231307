#!/bin/sh
# Builds the parameter-file fuzz target with clang and runs it for a bounded time.
# Usage: scripts/fuzz.sh [seconds [libFuzzer options...]]   (default 60 seconds)
set -eu
seconds=${1:-60}
if [ $# -gt 0 ]; then shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/artifacts"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAQ_BUILD_FUZZ=ON -DAQ_BUILD_TESTS=OFF -DAQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --target parse_fuzz -j"$(nproc)" >/dev/null
# New inputs go to the build directory; the seed corpus in the tree stays small.
"$out/fuzz/parse_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" "$out/corpus" "$root/fuzz/corpus"
