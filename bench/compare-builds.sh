#!/usr/bin/env bash
# Times corvane-flash of two build folders side by side: the same flashes into
# the same simulated device (NEW's corvane-devsim), the two builds in turn,
# RUNS times each, so a drift of the machine's speed falls on both alike.
# Prints each case's median wall time for OLD and NEW and their ratio
# NEW/OLD (below 1: NEW is faster).
#
#   bench/compare-builds.sh OLD_BUILD_DIR NEW_BUILD_DIR [RUNS]     RUNS default 7
#
# Cases: a 1 MiB application image over RS232 at 115200 baud into a device
# that answers at once (so the host's own work shows, not the line's), and the
# same image over USB on the virtual HID bus.
set -euo pipefail
old=$1
new=$2
runs=${3:-7}
devsim="$new/tools/devsim/corvane-devsim"
work=$(mktemp -d /tmp/corvane-compare-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
head -c $((1 << 20)) /dev/urandom > "$work/image.bin"

# Prints the wall time of one flash in ms; fails when the flash did not succeed.
flash_ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "flash failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

serial_case() {
  local flash=$1
  "$devsim" serial --no-pace > "$work/pty" &
  local device=$!
  for _ in $(seq 100); do [ -s "$work/pty" ] && break; sleep 0.05; done
  flash_ms "$flash" --port "$(head -1 "$work/pty")" --baud 115200 "$work/image.bin"
  kill $device 2>/dev/null; wait $device 2>/dev/null || true
}

usb_case() {
  local flash=$1
  mkdir -p "$work/bus" && chmod 700 "$work/bus"
  "$devsim" usb --bus "$work/bus" > /dev/null &
  local device=$!
  for _ in $(seq 100); do [ -S "$work/bus/corvane-vx300" ] && break; sleep 0.05; done
  CORVANE_HID_BUS="$work/bus" flash_ms "$flash" --usb "$work/image.bin"
  kill $device 2>/dev/null; wait $device 2>/dev/null || true
}

for case in serial usb; do
  : > "$work/old.ms"
  : > "$work/new.ms"
  for _ in $(seq "$runs"); do
    ${case}_case "$old/cli/corvane-flash" >> "$work/old.ms"
    ${case}_case "$new/cli/corvane-flash" >> "$work/new.ms"
  done
  o=$(median < "$work/old.ms")
  n=$(median < "$work/new.ms")
  printf '%-7s 1 MiB, %d runs each: OLD median %6d ms, NEW median %6d ms, NEW/OLD %s\n' \
    "$case" "$runs" "$o" "$n" "$(awk -v n="$n" -v o="$o" 'BEGIN { printf "%.3f", n / o }')"
done
