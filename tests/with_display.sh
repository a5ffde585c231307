#!/bin/sh
# Runs a test that needs a window: on the display there is, else on an Xvfb of its own.
if [ -n "${DISPLAY:-}" ]; then exec "$@"; fi
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$@"
