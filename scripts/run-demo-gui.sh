#!/bin/bash
# Opens the main window with a simulated device on COM1 and the sample images
# (samples/demo-application.bin, samples/demo-bootloader.bin) to pick. In the
# window: Browse, choose demo-application.bin, press Upgrade and watch the
# flash; the device saves what it received as received.bin beside the samples
# (compare: cmp -n 40000 demo-application.bin received.bin; the device keeps
# whole blocks).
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
cp "$root/samples/demo-application.bin" "$root/samples/demo-bootloader.bin" "$demo/"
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
