#!/bin/sh
# Builds the parameter-file fuzz target and runs it for a bounded time.
# Usage: scripts/fuzz.sh [seconds [libFuzzer options...]]   (default 60 seconds)
set -eu
seconds=${1:-60}
if [ $# -gt 0 ]; then shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/artifacts"
sources=$(ls "$root"/src/params/*.cpp "$root/src/output/crc.cpp" "$root/src/shell/logging.cpp")
# shellcheck disable=SC2086
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -o "$out/parse_fuzz" "$root/fuzz/parse_fuzz.cpp" $sources -lmpfr -lgmp
# New inputs go to the build directory; the seed corpus in the tree stays small.
"$out/parse_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" "$out/corpus" "$root/fuzz/corpus"
