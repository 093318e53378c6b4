#!/usr/bin/env bash
# The main job, without hardware. With a display: builds Corvane and opens the
# main window with the simulated device on COM1 and sample images to pick
# (scripts/run-demo-gui.sh). Without one, or with --cli: starts the simulated
# device and flashes a sample application image into it with corvane-flash;
# the log is what a technician would see in the window, and the device's copy
# of the image is compared with the file afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

if [ "${1:-}" != "--cli" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec scripts/run-demo-gui.sh
fi

build=build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
ninja -C "$build" corvane-flash corvane-devsim > "$build.build.log" 2>&1 || { tail -40 "$build.build.log"; exit 1; }

# The demo's own port map (and settings), so the user's COM1 stays as it is.
export XDG_CONFIG_HOME=$PWD/$build/demo/config
mkdir -p "$XDG_CONFIG_HOME"

image=samples/demo-application.bin
received=$(mktemp /tmp/corvane-demo-received-XXXXXX)
"$build/tools/devsim/corvane-devsim" serial --link COM1 --save "$received" --exit-after-image \
  > "$received.path" &
device=$!
trap 'kill $device 2>/dev/null || true; rm -f "$received" "$received.path"' EXIT
for _ in $(seq 50); do [ -s "$received.path" ] && break; sleep 0.1; done

echo "Flashing $image into the simulated device on COM1 ($(cat "$received.path")) at 115200 baud:"
echo
status=0
"$build/cli/corvane-flash" --verbose --port COM1 --baud 115200 "$image" || status=$?
wait $device 2>/dev/null || true
echo
if [ $status -eq 0 ] && cmp -s -n "$(stat -c %s "$image")" "$image" "$received"; then
  echo "The device received all $(stat -c %s "$image") bytes of $image intact."
else
  echo "The flash did not complete (corvane-flash exit status $status)."
  exit 1
fi
