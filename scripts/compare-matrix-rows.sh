#!/usr/bin/env bash
# compare-matrix-rows.sh OLD_BUILD_DIR NEW_BUILD_DIR
#
# Shows whether two builds of corvane-flash behave alike, byte for byte, on
# every row of both fault matrices. Each row's faulty device comes from
# tests/reliability/fault_matrix_rows.txt (the matrix tests check that those
# options make the row's device) and is played by NEW_BUILD_DIR's
# corvane-devsim, so that only corvane-flash differs. Each build's
# corvane-flash runs the row's job (serial: --port on the device's pty at
# 115200 baud; USB: --usb on a virtual HID bus folder of its own, through
# CORVANE_HID_BUS) on an image like the matrix's, and its standard output and
# exit status are compared. One line per row, in the table's order:
#
#   LINK/ROW  same|DIFFERENT  exit OLD/NEW  SHA-256 of standard output (OLD/NEW when they differ)
#
# ("exit none" when the row's device did not start), then "N rows, N same,
# N different", and the time taken on standard error. Exit status: 0 when
# every row is the same, 1 when one is not (the outputs are kept, the folder
# named on standard error), 2 for a usage error. ROWS_MATCHING=REGEX runs only
# the rows whose LINK/ROW matches REGEX (grep -E).
#
# Cost: the program waits 30 s for a USB device that does not answer (the
# matrix 1 s), so 30 of the 48 USB rows take 30 s and 6 take 15 s; the serial
# rows take 2 to 25 s on the real line time-outs and job pauses. Row after row
# that is about 19 minutes even with the two builds of a row side by side
# (each on a device of its own, as here), twice that without. Running
# ROWS_AT_ONCE rows (default 8) at once brings it to about 2.5 minutes, at a
# few seconds of processor time: the processes mostly wait. Lower ROWS_AT_ONCE
# on a machine too busy for the serial rows' timing (their margins are a
# quarter of a 2.1 s time-out or more).
set -uo pipefail

usage() {
  echo "usage: $0 OLD_BUILD_DIR NEW_BUILD_DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
old_build=$(cd "$1" 2>/dev/null && pwd) || { echo "$0: no folder $1" >&2; usage; }
new_build=$(cd "$2" 2>/dev/null && pwd) || { echo "$0: no folder $2" >&2; usage; }
old_flash=$old_build/cli/corvane-flash
new_flash=$new_build/cli/corvane-flash
devsim=$new_build/tools/devsim/corvane-devsim
for program in "$old_flash" "$new_flash" "$devsim"; do
  [ -x "$program" ] || { echo "$0: $program is missing (build corvane-flash and corvane-devsim)" >&2; exit 2; }
done
rows_file=$(cd "$(dirname "$0")/.." && pwd)/tests/reliability/fault_matrix_rows.txt
at_once=${ROWS_AT_ONCE:-8}
[[ $at_once =~ ^[1-9][0-9]*$ ]] || { echo "$0: ROWS_AT_ONCE must be a positive number" >&2; exit 2; }
# Far above any row's own bound (the longest is the USB job's 30 s wait plus
# its steps): a flash that outlives it is stopped, and its row shows it.
flash_limit=120

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-rows.XXXXXX")
keep_work=0
cleanup() {
  local pids
  pids=$(jobs -p)
  [ -n "$pids" ] && kill $pids 2>/dev/null
  wait 2>/dev/null
  [ $keep_work -eq 1 ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The matrices' images: PatternBytes(3 * 256, seed) of tests/support/temp_folder.cpp.
pattern_bytes() {
  local count=$1 state=$((($2 * 2654435761 + 12345) & 0xFFFFFFFF)) i text=""
  for ((i = 0; i < count; i++)); do
    state=$(((state * 1103515245 + 12345) & 0xFFFFFFFF))
    printf -v text '%s\\x%02x' "$text" $(((state >> 16) & 0xFF))
  done
  printf "$text"
}
pattern_bytes 768 11 > "$work/serial.bin"
pattern_bytes 768 21 > "$work/usb.bin"

links=() names=() kinds=() options=()
while read -r link name kind rest; do
  case $link in '' | '#'*) continue ;; esac
  [ -z "${ROWS_MATCHING:-}" ] || grep -qE -- "$ROWS_MATCHING" <<< "$link/$name" || continue
  links+=("$link") names+=("$name") kinds+=("$kind") options+=("$rest")
done < "$rows_file"
total=${#names[@]}
[ "$total" -gt 0 ] || { echo "$0: no rows in $rows_file${ROWS_MATCHING:+ match $ROWS_MATCHING}" >&2; exit 2; }

# run_side ROW_INDEX SIDE FLASH: the row's device and one build's flash.
# Leaves SIDE/stdout and SIDE/status (the flash's exit status, or "none" when
# the device did not start).
run_side() {
  local i=$1 dir=$work/$1-$2 flash=$3
  local link=${links[$i]} kind_flag=() devsim_args device pid
  read -r -a devsim_args <<< "${options[$i]}"
  [ "${kinds[$i]}" = boot ] && kind_flag=(--bootloader)
  mkdir -p "$dir"
  : > "$dir/stdout"
  : > "$dir/devsim.out"
  if [ "$link" = usb ]; then
    "$devsim" usb --bus "$dir/bus" "${devsim_args[@]}" > "$dir/devsim.out" 2> "$dir/devsim.err" < /dev/null &
  else
    "$devsim" serial "${devsim_args[@]}" > "$dir/devsim.out" 2> "$dir/devsim.err" < /dev/null &
  fi
  pid=$!
  # The device prints its path once it can be reached.
  for _ in $(seq 200); do
    device=$(head -n 1 "$dir/devsim.out")
    [ -n "$device" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$device" ]; then
    echo none > "$dir/status"
  else
    (
      export XDG_CONFIG_HOME=$dir/config
      if [ "$link" = usb ]; then
        CORVANE_HID_BUS=$dir/bus exec timeout $flash_limit "$flash" "${kind_flag[@]}" --usb "$work/usb.bin"
      else
        exec timeout $flash_limit "$flash" "${kind_flag[@]}" --baud 115200 --port "$device" "$work/serial.bin"
      fi
    ) > "$dir/stdout" 2> "$dir/stderr" < /dev/null
    echo $? > "$dir/status"
  fi
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
}

# run_row ROW_INDEX: both builds side by side; writes the row's line.
run_row() {
  local i=$1 line old_status new_status old_sum new_sum verdict=DIFFERENT sums start=$SECONDS
  run_side "$i" old "$old_flash" &
  run_side "$i" new "$new_flash" &
  wait
  echo $((SECONDS - start)) > "$work/$i.seconds"
  old_status=$(cat "$work/$i-old/status") new_status=$(cat "$work/$i-new/status")
  old_sum=$(sha256sum < "$work/$i-old/stdout" | cut -d' ' -f1)
  new_sum=$(sha256sum < "$work/$i-new/stdout" | cut -d' ' -f1)
  sums="$old_sum/$new_sum"
  if [ "$old_status" != none ] && [ "$old_status" = "$new_status" ] &&
    cmp -s "$work/$i-old/stdout" "$work/$i-new/stdout"; then
    verdict=same sums=$old_sum
  fi
  printf -v line '%-40s %-9s  exit %s/%s  %s' "${links[$i]}/${names[$i]}" "$verdict" "$old_status" "$new_status" "$sums"
  echo "$line" > "$work/$i.line.part" && mv "$work/$i.line.part" "$work/$i.line"
}

printed=0
print_ready() {
  while [ $printed -lt "$total" ] && [ -f "$work/$printed.line" ]; do
    cat "$work/$printed.line"
    printed=$((printed + 1))
  done
}

started=$SECONDS
for ((i = 0; i < total; i++)); do
  while [ "$(jobs -pr | wc -l)" -ge "$at_once" ]; do
    wait -n
    print_ready
  done
  run_row "$i" &
done
wait
print_ready

same=$(cat "$work"/*.line | awk '$2 == "same"' | wc -l)
different=$((total - same))
echo "$total rows, $same same, $different different"
elapsed=$((SECONDS - started))
one_by_one=$(cat "$work"/*.seconds | awk '{ s += $1 } END { print s }')
printf '%s: took %d:%02d, %d rows at once (the rows one after another: %d:%02d)\n' "$0" \
  $((elapsed / 60)) $((elapsed % 60)) "$at_once" $((one_by_one / 60)) $((one_by_one % 60)) >&2
if [ "$different" -ne 0 ]; then
  keep_work=1
  echo "$0: each row's output is kept in $work/ROW-old and ROW-new (ROW counted from 0)" >&2
  exit 1
fi
exit 0
