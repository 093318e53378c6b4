#!/bin/bash
# Opens the main window with a simulated device on COM1 and sample images to
# pick. In the window: Browse, choose sample-application.bin, press Upgrade and
# watch the flash; the device saves what it received as received.bin beside
# the samples (compare: cmp sample-application.bin received.bin).
#
# usage: scripts/run-demo-gui.sh        (builds first; CORVANE_BUILD_DIR picks the build folder)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" -j2 corvane corvane-devsim

demo=$build/demo
mkdir -p "$demo/config"
# The demo's own port map (and settings), so the user's COM1 stays as it is.
export XDG_CONFIG_HOME=$demo/config
[[ -f $demo/sample-application.bin ]] || head -c 32768 /dev/urandom > "$demo/sample-application.bin"
[[ -f $demo/sample-bootloader.bin ]] || head -c 8192 /dev/urandom > "$demo/sample-bootloader.bin"
rm -f "$demo/received.bin"

device= window=
stop() {
  [[ -n $window ]] && kill "$window" 2>/dev/null
  [[ -n $device ]] && kill "$device" 2>/dev/null
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM

"$build/tools/devsim/corvane-devsim" serial --link COM1 --save "$demo/received.bin" &
device=$!

link=$XDG_CONFIG_HOME/corvane/ports/COM1
for _ in $(seq 1 50); do
  [[ -L $link ]] && break
  kill -0 "$device" 2>/dev/null || { echo "run-demo-gui: the simulated device did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -L $link ]] || { echo "run-demo-gui: COM1 was not linked to the simulated device" >&2; exit 1; }

echo "Simulated device on COM1 -> $(readlink "$link"); sample images in $demo"
cd "$demo"
"$build/ui/corvane" &
window=$!
wait "$window"
window=
