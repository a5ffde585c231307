#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs the
# test suite and the program over a single-precision, a double-precision and a
# perturbation view. Leaks count: the driver is loaded with the program, so that what it
# still holds at exit stays reachable and its frames have names (otherwise it is unloaded
# first and its allocations look lost), and tests/lsan.supp covers the driver alone.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
export BUILD_DIR=build-asan
CMAKE_ARGS="${CMAKE_ARGS:-} -DAQ_SANITIZE=ON" "$here/scripts/build.sh"
asan="$(ldd "$here/build-asan/abyssquester" | awk '/libasan/ {print $3}')"
driver="$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1 || true)"
if [ -z "${DISPLAY:-}" ] && [ -z "${AQ_SANITIZE_INNER:-}" ]; then
  AQ_SANITIZE_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run() { env LD_PRELOAD="$asan${driver:+ $driver}" "$@"; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
for view in "" "--view -0.743643887037151 0.131825904205330 1e-10" \
            "--view -0.743643887037151 0.131825904205330 1e-17"; do
  # shellcheck disable=SC2086
  run "$here/build-asan/abyssquester" --one-shot --size 64x36 $view
done
cd "$here/build-asan"
AQ_REQUIRE_GL=1 run ctest --output-on-failure -j4 -LE cli
