#!/usr/bin/env bash
# Builds abyssquester and runs the whole test suite (GL tests under Xvfb when there is no display).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
CMAKE_ARGS="${CMAKE_ARGS:-} -DAQ_WERROR=ON" "$here/scripts/build.sh"
cd "$here/${BUILD_DIR:-build}"
# GL tests must not skip silently when the suite is meant to cover them.
export AQ_REQUIRE_GL=1
jobs="$(nproc)"; [ "$jobs" -le 4 ] || jobs=4
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j"$jobs"
fi
exec ctest --output-on-failure -j"$jobs"
