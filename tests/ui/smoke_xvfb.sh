#!/bin/bash
# Starts the real program on a virtual X server, finds its main window by its
# caption and saves a picture of it. Fails when the window does not show.
# With WINDOW_SHOTS and a folder, also saves each window at scale factors 1
# and 2 there (scripts/update-screenshots.sh points it at docs/screenshots).
# usage: smoke_xvfb.sh CORVANE GRAB_WINDOW OUT.png [WINDOW_SHOTS FOLDER]
set -u
corvane=$1 grab=$2 out=$3 shots=${4:-} shotFolder=${5:-}
if [[ -z "${SMOKE_INNER:-}" ]]; then
  command -v xvfb-run >/dev/null || { echo "smoke: xvfb-run is missing (package xvfb)"; exit 1; }
  command -v xwininfo >/dev/null || { echo "smoke: xwininfo is missing (package x11-utils)"; exit 1; }
  SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 2560x2048x24" "$0" "$@"
fi

rm -f "$out"
# A settings or port-map folder of its own, so the run leaves the user's alone.
export XDG_CONFIG_HOME
XDG_CONFIG_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
export QT_QPA_PLATFORM=xcb
"$corvane" &
pid=$!

window=
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "smoke: corvane ended before its window showed"
    exit 1
  fi
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Corvane": \(/ && !/0x0\+/ {print $1; exit}')
  if [[ -n "$window" ]] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; then
    break
  fi
  window=
  sleep 0.1
done
if [[ -z "$window" ]]; then
  echo "smoke: no viewable window \"Corvane\" within 10 s"
  kill "$pid"
  wait "$pid"
  exit 1
fi
sleep 0.5  # let the first paint finish
"$grab" "$window" "$out"
status=$?
kill "$pid"
wait "$pid" 2>/dev/null
[[ $status -eq 0 && -n "$shots" ]] || exit $status

mkdir -p "$shotFolder"
for scale in 1 2; do
  QT_SCALE_FACTOR=$scale "$shots" "$shotFolder" "-scale$scale" || exit 1
done
exit 0
