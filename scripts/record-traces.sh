#!/usr/bin/env bash
# Records the field traces kept as regression tests (tests/traces) anew:
# for each line of tests/traces/traces.txt, corvane-flash --record runs the
# line's flash against corvane-devsim with the line's device options, and
# NAME.trace and NAME.log (corvane-flash's standard output) are replaced.
#
#   scripts/record-traces.sh [--force] [BUILD_DIR]      BUILD_DIR default build
#
# A trace that still plays back against BUILD_DIR's corvane-flash with the
# same log is kept as it is (its times would change on every recording, its
# exchange would not), so after a protocol change only the traces whose
# exchange changed are rewritten and `git diff tests/traces` shows the change.
# --force records every trace anew. Each line says "kept" or "recorded".
set -euo pipefail
cd "$(dirname "$0")/.."
force=0
if [ "${1:-}" = "--force" ]; then
  force=1
  shift
fi
build=$(cd "${1:-build}" && pwd)
flash="$build/cli/corvane-flash"
devsim="$build/tools/devsim/corvane-devsim"
traces=$PWD/tests/traces
for program in "$flash" "$devsim"; do
  [ -x "$program" ] || { echo "record-traces: $program is missing (ninja -C $build corvane-flash corvane-devsim)" >&2; exit 2; }
done
work=$(mktemp -d /tmp/corvane-traces-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

trim() { sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<< "$1"; }

# Prints the first line FILE gets (a device's path), waiting up to 10 s.
first_line() {
  for _ in $(seq 200); do
    if [ -s "$1" ]; then head -1 "$1"; return 0; fi
    sleep 0.05
  done
  return 1
}

# corvane-flash with ARGS on the device at PATH (a pty, or a bus folder for USB).
flash_on() {
  local link=$1 path=$2
  shift 2
  if [ "$link" = usb ]; then
    CORVANE_HID_BUS="$path" "$flash" --usb "$@"
  else
    "$flash" --port "$path" "$@"
  fi
}

# True when NAME.trace still plays back with the same log.
plays_back() {
  local name=$1 link=$2 image=$3
  shift 3
  [ -f "$traces/$name.trace" ] && [ -f "$traces/$name.log" ] || return 1
  rm -rf "$work/replay-bus" "$work/replay.out"
  local replay_args=(replay "$traces/$name.trace")
  [ "$link" = usb ] && replay_args+=(--bus "$work/replay-bus")
  "$devsim" "${replay_args[@]}" > "$work/replay.out" 2> "$work/replay.err" &
  local replay=$!
  local path
  path=$(first_line "$work/replay.out") || return 1
  [ "$link" = usb ] && path="$work/replay-bus"
  flash_on "$link" "$path" "$@" "$traces/$image" > "$work/replay.log" 2> /dev/null || true
  wait $replay || return 1
  cmp -s "$work/replay.log" "$traces/$name.log"
}

# Records NAME.trace and NAME.log in the work folder. The USB bus is the
# folder "bus" there, so the trace names the device bus/corvane-vx300.
record() {
  local name=$1 link=$2 image=$3 device_options=$4
  shift 4
  (
    cd "$work"
    rm -rf bus device.out
    local device_args
    read -ra device_args <<< "$device_options"
    [ "$link" = usb ] && device_args=(usb --bus bus "${device_args[@]:1}")
    "$devsim" "${device_args[@]}" > device.out 2> device.err &
    local device=$!
    local path
    path=$(first_line device.out) || { echo "record-traces: $name: the device did not start" >&2; exit 1; }
    [ "$link" = usb ] && path=bus
    flash_on "$link" "$path" --record "$name.trace" "$@" "$traces/$image" > "$name.log" 2> /dev/null || true
    kill $device 2> /dev/null || true
    wait $device 2> /dev/null || true
  )
  mv "$work/$name.trace" "$work/$name.log" "$traces/"
}

while IFS='|' read -r name image flash_options device_options; do
  name=$(trim "$name")
  [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
  image=$(trim "$image")
  device_options=$(trim "$device_options")
  read -ra options <<< "$flash_options"
  link=${device_options%% *}
  if [ $force -eq 0 ] && plays_back "$name" "$link" "$image" "${options[@]}"; then
    echo "$name: kept (plays back with the same log)"
    continue
  fi
  record "$name" "$link" "$image" "$device_options" "${options[@]}"
  echo "$name: recorded ($(wc -l < "$traces/$name.trace") lines; log: $(tail -1 "$traces/$name.log" | tr -d '\r'))"
done < "$traces/traces.txt"
