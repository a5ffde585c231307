#!/usr/bin/env bash
# Builds and runs abyssquester; with no display the batch modes render without one.
# Arguments are passed to the program (default: a one-shot render of the default view).
# The build is quiet: its output goes to a log file, shown only when the build fails.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/${BUILD_DIR:-build}"
"$here/scripts/deps.sh"
mkdir -p "$build"
log="$build/build.log"
echo "building abyssquester (log: $log)" >&2
if ! "$here/scripts/build.sh" >"$log" 2>&1; then
  cat "$log" >&2
  echo "build failed; the log is $log" >&2
  exit 1
fi
prog="$build/abyssquester"
[ $# -gt 0 ] || set -- --one-shot
# The program's last lines are its result line and the name of the image it saved.
exec "$prog" "$@"
