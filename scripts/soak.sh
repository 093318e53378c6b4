#!/usr/bin/env bash
# The long soaks of the serial and the USB jobs: COUNT flashes in a row on each
# link into the simulated device (random sizes, among them images of a few
# MiB), with refused, doubled and damaged answers injected. Prints the figures;
# exits non-zero when any flash broke a promise.
#
#   scripts/soak.sh [COUNT [SEED]]      defaults: 200 flashes, seed 1
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-200}
seed=${2:-1}
scripts/install-deps.sh

dir=build-soak
mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=OFF \
  -DCORVANE_BUILD_GUI=OFF > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
# One soak program per link, each taking COUNT and SEED and printing its figures.
soaks=(corvane-serial-soak corvane-usb-soak)
ninja -C "$dir" -j "$(nproc)" "${soaks[@]}" > "$dir/build.log" 2>&1 || { tail -50 "$dir/build.log"; exit 1; }

status=0
for soak in "${soaks[@]}"; do
  start=$(date +%s)
  "$dir/tests/reliability/$soak" "$count" "$seed" || status=1
  printf '%-32s%s s\n' "wall time:" "$(( $(date +%s) - start ))"
done
exit $status
