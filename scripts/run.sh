#!/usr/bin/env bash
# Builds and runs abyssquester; with no display the batch modes render without one.
# Arguments are passed to the program (default: a one-shot render of the default view).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
prog="$here/${BUILD_DIR:-build}/abyssquester"
[ $# -gt 0 ] || set -- --one-shot
exec "$prog" "$@"
