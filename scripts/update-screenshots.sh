#!/bin/sh
# Retakes docs/screenshots: each window at scale factors 1 and 2, on a virtual
# X server, as the smoke test takes them. usage: scripts/update-screenshots.sh [BUILD-FOLDER]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
ninja -C "$build" corvane grab_window window_shots
"$here/tests/ui/smoke_xvfb.sh" "$build/ui/corvane" "$build/tests/ui/grab_window" "$build/tests/ui/corvane-main-window.png" \
  "$build/tests/ui/window_shots" "$here/docs/screenshots"
