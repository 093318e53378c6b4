#!/usr/bin/env bash
# hardware_check_test.sh KIT CORVANE_FLASH CORVANE_DEVSIM
# No pipefail: a grep -q or head that has seen enough ends the tar feeding it.
set -u
kit=$1
export CORVANE_FLASH=$2
devsim=$3
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The archive's files, by name, one line.
contents() { tar tzf "$1" | sed -n 's|^[^/]*/\(..*\)$|\1|p' | sort | tr '\n' ' '; }
member() { tar xzf "$1" -O --wildcards "*/$2"; }
# Starts a device (a job of this shell, so that end_devices sees it) and
# waits for the path it prints first into $path.
start_device() {
  local out=$1
  shift
  "$devsim" "$@" > "$out" 2> "$out.err" &
  for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
  path=$(head -1 "$out")
}
# Waits up to 10 s for the devices to end (they do once they hold an image),
# then stops any that has not.
end_devices() {
  for _ in $(seq 200); do [ -z "$(jobs -pr)" ] && break; sleep 0.05; done
  kill $(jobs -pr) 2>/dev/null
  wait
}

head -c 5000 /dev/urandom > "$work/image.bin"
sha=$(sha256sum "$work/image.bin" | cut -d' ' -f1)
flashed="access.txt facts.txt flash-log.txt flash-messages.txt flash.trace list.txt report.jsonl "

# Usage errors end the run before anything is collected.
while IFS='|' read -r why args; do
  (cd "$work" && eval "\"$kit\" $args" > /dev/null 2>&1)
  status=$?
  [ $status -eq 2 ] || fail "$why: status $status, not 2"
  ls "$work"/corvane-hardware-check-*.tar.gz > /dev/null 2>&1 && fail "$why: an archive was written"
done <<TABLE
an image without a link|image.bin
a link without an image|--port COM1
--baud without --port|--usb --baud 115200 image.bin
two links|--usb --port COM1 image.bin
an unknown option|--all
--version with a flash|--version --port COM1 image.bin
TABLE

# --version: the kit's own version and commit (filled in when it was built),
# then corvane-flash's own line.
version=$("$kit" --version)
status=$?
[ $status -eq 0 ] || fail "--version: status $status"
kit_line=$(printf '%s\n' "$version" | sed -n 1p)
printf '%s\n' "$kit_line" | grep -qE '^corvane-hardware-check [0-9]+\.[0-9]+\.[0-9]+ \(commit ([0-9a-f]{12}(\+changes)?|unknown)\)$' ||
  fail "--version: the kit's line is: $kit_line"
flash_line=$("$CORVANE_FLASH" --version)
[ "$(printf '%s\n' "$version" | sed -n 2p)" = "$flash_line" ] || fail "--version: corvane-flash's line is not its own: $version"
[ "$(printf '%s\n' "$version" | wc -l)" -eq 2 ] || fail "--version says more than two lines: $version"

# Checks alone: the three files, no flash. The archive is its owner's alone,
# even where a file of that name was readable by all.
install -m 644 /dev/null "$work/checks.tar.gz"
(cd "$work" && "$kit" --out "$work/checks.tar.gz" > "$work/checks.out" 2>&1) || fail "checks alone: status $?"
[ "$(stat -c %a "$work/checks.tar.gz")" = 600 ] || fail "checks alone: the archive's mode is $(stat -c %a "$work/checks.tar.gz")"
[ "$(contents "$work/checks.tar.gz")" = "access.txt facts.txt list.txt " ] ||
  fail "checks alone hold: $(contents "$work/checks.tar.gz")"
for file in facts.txt access.txt list.txt; do
  grep -q "^  $file " "$work/checks.out" || fail "the output does not name $file: $(cat "$work/checks.out")"
done
member "$work/checks.tar.gz" facts.txt | grep -q "^kernel: $(uname -s) " || fail "facts.txt lacks the kernel"
member "$work/checks.tar.gz" facts.txt | grep -q "$(uname -n)" && fail "facts.txt names the host"
member "$work/checks.tar.gz" list.txt | grep -q "^Serial ports:" || fail "list.txt is not corvane-flash --list"
member "$work/checks.tar.gz" facts.txt | grep -qxF "corvane-hardware-check: ${kit_line#corvane-hardware-check }" ||
  fail "facts.txt lacks the kit's version: $(member "$work/checks.tar.gz" facts.txt)"
member "$work/checks.tar.gz" facts.txt | grep -qxF "corvane-flash --version: $flash_line" ||
  fail "facts.txt lacks corvane-flash's version: $(member "$work/checks.tar.gz" facts.txt)"

# Run as root the kit says, in access.txt and on screen, that root needs no
# group; as another account it does not. (id -u is answered by a stand-in.)
mkdir "$work/as"
printf '#!/bin/sh\n[ "$1" = -u ] && { echo "$AS_UID"; exit 0; }\nexec %s "$@"\n' "$(command -v id)" > "$work/as/id"
chmod +x "$work/as/id"
while IFS='|' read -r uid said; do
  (cd "$work" && AS_UID=$uid PATH=$work/as:$PATH "$kit" --out "$work/as-$uid.tar.gz" > "$work/as-$uid.out" 2>&1) ||
    fail "as uid $uid: status $?"
  on_screen=$(grep -c "^Run as root: root needs no group" "$work/as-$uid.out")
  in_access=$(member "$work/as-$uid.tar.gz" access.txt | grep -c "run as root: root needs no group")
  [ "$on_screen $in_access" = "$said" ] || fail "as uid $uid: root's note on screen and in access.txt: $on_screen $in_access, not $said"
done <<TABLE
0|1 1
1000|0 0
TABLE

# A flash over RS232 and one over USB, each into a simulated device.
check_flash() {
  local name=$1 archive=$2 saved=$3 link=$4
  [ "$(contents "$archive")" = "$flashed" ] || fail "$name: the archive holds $(contents "$archive")"
  [ "$(stat -c %a "$archive")" = 600 ] || fail "$name: the archive, which holds the image, has mode $(stat -c %a "$archive")"
  cmp -s -n 5000 "$work/image.bin" "$saved" || fail "$name: the device does not hold the image"
  member "$archive" flash-log.txt | tail -c 17 | grep -q $'^Update Success.\r$' || fail "$name: the log does not end in success"
  member "$archive" flash.trace | head -1 | grep -q "\"link\":\"$link\"" || fail "$name: the trace is not of the $link link"
  local report
  report=$(member "$archive" report.jsonl)
  [ "$(printf '%s\n' "$report" | wc -l)" -eq 1 ] || fail "$name: the report holds other than one record"
  printf '%s' "$report" | grep -q "\"$sha\"" || fail "$name: the report lacks the image's SHA-256: $report"
  printf '%s' "$report" | grep -q '"result": *"success"' || fail "$name: the report's result: $report"
}

start_device "$work/serial.path" serial --save "$work/serial.saved" --exit-after-image
(cd "$work" && "$kit" --out "$work/serial.tar.gz" --port "$path" --baud 115200 image.bin > "$work/serial.out" 2>&1) ||
  fail "RS232: status $? $(cat "$work/serial.out")"
end_devices
check_flash RS232 "$work/serial.tar.gz" "$work/serial.saved" serial
grep -q "^The flash succeeded.$" "$work/serial.out" || fail "RS232: the output does not say the flash succeeded"

mkdir -m 700 "$work/bus"
start_device "$work/usb.path" usb --bus "$work/bus" --save "$work/usb.saved" --exit-after-image
(cd "$work" && CORVANE_HID_BUS=$work/bus "$kit" --out "$work/usb.tar.gz" --usb image.bin > "$work/usb.out" 2>&1) ||
  fail "USB: status $? $(cat "$work/usb.out")"
end_devices
check_flash USB "$work/usb.tar.gz" "$work/usb.saved" usb
member "$work/usb.tar.gz" access.txt | grep -qF "  $path: " || fail "USB: access.txt does not show the device's socket"

# A device that does not answer its greeting: the run fails, and the archive
# holds why.
start_device "$work/silent.path" serial --reply-hello none
(cd "$work" && "$kit" --out "$work/silent.tar.gz" --port "$path" image.bin > "$work/silent.out" 2>&1)
status=$?
kill $(jobs -pr) 2>/dev/null
wait
[ $status -eq 1 ] || fail "a silent device: status $status, not 1"
member "$work/silent.tar.gz" flash-messages.txt | grep -q "^(corvane-flash ended with status 1)$" ||
  fail "a silent device: flash-messages.txt lacks the status"
member "$work/silent.tar.gz" report.jsonl | grep -q '"result": *"failed"' || fail "a silent device: the report does not say failed"
grep -q "^The flash FAILED (status 1)" "$work/silent.out" || fail "a silent device: the output does not say it failed"
grep -q "did not answer the greeting" "$work/silent.out" || fail "a silent device: the output does not say why: $(cat "$work/silent.out")"

# A corvane-flash that fails without a word on standard error (a crash, say):
# the screen still says how its log ends.
printf '#!/bin/sh\ncase "$*" in *--list*|*--version*) exec "%s" "$@" ;; esac\nprintf "Error: Updating abort!!!\\r\\n"\nexit 1\n' \
  "$CORVANE_FLASH" > "$work/mute-flash"
chmod +x "$work/mute-flash"
(cd "$work" && CORVANE_FLASH=$work/mute-flash "$kit" --out "$work/mute.tar.gz" --port COM1 image.bin > "$work/mute.out" 2>&1)
status=$?
[ $status -eq 1 ] || fail "a mute corvane-flash: status $status, not 1"
grep -qxF "corvane-flash gave no reason; its log ends: Error: Updating abort!!!" "$work/mute.out" ||
  fail "a mute corvane-flash: the output does not say how the log ends: $(cat "$work/mute.out")"

# SIGTERM in the middle of a flash (100 blocks at 9600 baud: half a minute of
# line time): corvane-flash stops with the check, which still writes its
# archive and says what the device was left with.
head -c 25600 /dev/urandom > "$work/long.bin"
mkdir "$work/tmp"
start_device "$work/long.path" serial
TMPDIR=$work/tmp "$kit" --out "$work/stopped.tar.gz" --port "$path" "$work/long.bin" > "$work/stopped.out" 2>&1 &
kit_pid=$!
for _ in $(seq 1200); do
  grep -qs "Updating" "$work"/tmp/corvane-hardware-check.*/corvane-hardware-check-*/flash-log.txt && break
  sleep 0.05
done
child=$(pgrep -P "$kit_pid")
[ -n "$child" ] || fail "SIGTERM: no corvane-flash under the check"
kill -TERM "$kit_pid"
wait "$kit_pid"
status=$?
[ $status -eq 143 ] || fail "SIGTERM: status $status, not 143"
if [ -n "$child" ] && kill -0 "$child" 2> /dev/null; then
  fail "SIGTERM: corvane-flash goes on flashing after the check has ended"
  kill -KILL "$child" 2> /dev/null
fi
member "$work/stopped.tar.gz" flash-messages.txt | grep -q "^(corvane-flash ended with status 143)$" ||
  fail "SIGTERM: the archive does not hold the stopped flash"
grep -q "^The flash FAILED (status 143)" "$work/stopped.out" || fail "SIGTERM: the output does not say the flash failed"
grep -qE "^(the device holds a partial image|stopped before the image was sent)" "$work/stopped.out" ||
  fail "SIGTERM: the output does not say what the device holds: $(cat "$work/stopped.out")"
end_devices

[ $failures -eq 0 ] && echo "hardware check: every case passed"
exit $((failures > 0))
