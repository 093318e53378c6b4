#!/bin/bash
# corvane-hardware-check: the first run on a new device or machine, as one
# archive to send back to Corvane's developers.
#
# Usage: corvane-hardware-check [--out FILE]
#   or:  corvane-hardware-check --version
#   or:  corvane-hardware-check [--out FILE] [--bootloader] --port NAME [--baud RATE] IMAGE
#   or:  corvane-hardware-check [--out FILE] [--bootloader] --usb|--usb-device PATH IMAGE
#
# Checks this account's access to the device's serial ports and USB HID
# interfaces (the udev rule, the groups and the seat that grant it, each
# node's owner and mode), lists them with corvane-flash --list and, given an
# IMAGE and a link, flashes it with corvane-flash --record and --report. All of
# it goes into one archive, which is all this writes; it says what it holds.
#
# Options:
#   --out FILE         the archive (default: ./corvane-hardware-check-TIME.tar.gz)
#   --port NAME        flash over RS232 through NAME (COMn or a device path)
#   --baud RATE        the line rate for the image (default 9600)
#   --usb              flash the first USB device of the right identity
#   --usb-device PATH  flash the USB device at PATH (a hidraw node)
#   --bootloader       IMAGE is a boot loader image, not an application image
#   --version          this kit's version and the commit it was built from,
#                      then corvane-flash's (its --version)
#   -h, --help         this text
#
# The archive holds: facts.txt (kernel, distribution, the versions of this kit,
# of corvane-flash and of the packages of Corvane and the libraries it uses,
# which kernel drivers are loaded), access.txt, list.txt, and after a flash
# flash-log.txt (its log, byte for byte),
# flash-messages.txt (what corvane-flash said on standard error), flash.trace
# (the exchange with the device, including the image bytes sent) and
# report.jsonl. Run as root, it says so: root opens every device node without
# a group or the udev rule. When the flash fails, the reason is also said on
# screen. Paths appear as they were given or found (the image's, the
# ports', corvane-flash's); nothing else from the machine goes in: no host
# name, no environment, no other file. The trace holds the image's bytes, so
# the archive is readable by its owner alone (mode 0600).
#
# SIGINT or SIGTERM during the flash stops corvane-flash as it would stop on
# its own; the archive is still written, with the flash up to there.
#
# Exit status: 0 when the checks ran (and the flash, if asked, succeeded), 1
# when the flash failed or the archive could not be written, 2 for a usage
# error, 130 or 143 when SIGINT or SIGTERM stopped the flash. corvane-flash is
# the one beside this script, else the one on PATH; CORVANE_FLASH names
# another.
set -uo pipefail

# This kit's own version and commit, filled in when the package is built; a
# copy run from the source tree knows neither.
kit_version="unknown (commit unknown)"

# --help is the comment above, from its usage lines on (the manual page is
# made from it).
usage() { sed -n '/^# Usage:/,/^set -uo pipefail/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
fail_usage() {
  echo "corvane-hardware-check: $1" >&2
  echo "Try 'corvane-hardware-check --help' for the options." >&2
  exit 2
}

out=""
version=0
link=()
baud=()
bootloader=()
image=""
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --version) version=1 ;;
    --out) [ $# -ge 2 ] || fail_usage "--out needs a file name"; out=$2; shift ;;
    --port) [ $# -ge 2 ] || fail_usage "--port needs a name"; link+=(--port "$2"); shift ;;
    --baud) [ $# -ge 2 ] || fail_usage "--baud needs a rate"; baud=(--baud "$2"); shift ;;
    --usb) link+=(--usb) ;;
    --usb-device) [ $# -ge 2 ] || fail_usage "--usb-device needs a path"; link+=(--usb-device "$2"); shift ;;
    --bootloader) bootloader=(--bootloader) ;;
    -*) fail_usage "unknown option $1" ;;
    *) [ -z "$image" ] || fail_usage "only one IMAGE may be given"; image=$1 ;;
  esac
  shift
done
if [ $version -eq 1 ] && { [ -n "$out$image" ] || [ ${#link[@]} -gt 0 ] || [ ${#baud[@]} -gt 0 ] || [ ${#bootloader[@]} -gt 0 ]; }; then
  fail_usage "--version takes no other argument"
fi
if [ ${#link[@]} -gt 0 ] && [ -z "$image" ]; then fail_usage "a link to flash through needs an IMAGE"; fi
if [ -n "$image" ] && [ ${#link[@]} -eq 0 ]; then fail_usage "an IMAGE needs a link: --port NAME, --usb or --usb-device PATH"; fi
if [ ${#link[@]} -gt 2 ]; then fail_usage "one link at a time: --port NAME, --usb or --usb-device PATH"; fi
if [ ${#baud[@]} -gt 0 ] && [ "${link[0]:-}" != "--port" ]; then fail_usage "--baud goes with --port"; fi
if [ -n "$image" ] && [ ! -r "$image" ]; then fail_usage "cannot read the image $image"; fi

flash=${CORVANE_FLASH:-}
if [ -z "$flash" ]; then
  here=$(dirname "$(readlink -f "$0")")
  if [ -x "$here/corvane-flash" ]; then flash=$here/corvane-flash; else flash=$(command -v corvane-flash || true); fi
fi
if [ $version -eq 1 ]; then
  echo "corvane-hardware-check $kit_version"
  if [ -n "$flash" ] && [ -x "$flash" ]; then "$flash" --version; else echo "corvane-flash: not installed (nor named by CORVANE_FLASH)"; fi
  exit 0
fi
[ -n "$flash" ] && [ -x "$flash" ] || { echo "corvane-hardware-check: corvane-flash is not installed (nor named by CORVANE_FLASH)" >&2; exit 1; }
# Root opens every device node whatever its group, mode or seat.
as_root=0
[ "$(id -u 2>/dev/null)" = 0 ] && as_root=1

stamp=$(date -u +%Y%m%dT%H%M%SZ)
[ -n "$out" ] || out=$PWD/corvane-hardware-check-$stamp.tar.gz
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-hardware-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
folder=corvane-hardware-check-$stamp
dir=$work/$folder
mkdir -m 700 "$dir"

# --- facts.txt: the system, by what it runs, not by whom or where -----------
package_version() {
  local line
  line=$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$1" 2>/dev/null)
  case $line in ii*) echo "${line#ii }" ;; *) echo "not installed" ;; esac
}
{
  echo "time (UTC): $stamp"
  echo "kernel: $(uname -srm)"
  distribution=$(. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-unknown}")
  echo "distribution: ${distribution:-unknown}"
  echo "corvane-hardware-check: $kit_version"
  echo "corvane-flash: $flash"
  flash_version=$("$flash" --version 2>&1 | head -1)
  echo "corvane-flash --version: ${flash_version:-nothing said}"
  echo "package corvane: $(package_version corvane)"
  for package in libqt6core6 libqt6serialport6 libqt6widgets6 libhidapi-hidraw0 libudev1 udev; do
    echo "package $package: $(package_version "$package")"
  done
  loaded=$(awk '{print $1}' /proc/modules 2>/dev/null |
           grep -xE 'hid|usbhid|hid_generic|uhid|cdc_acm|ftdi_sio|pl2303|cp210x|ch341|usbserial|8250' | sort | tr '\n' ' ')
  echo "kernel drivers loaded as modules: ${loaded:-none of those Corvane uses (they may be built in)}"
  echo "hidraw class: $([ -d /sys/class/hidraw ] && echo present || echo absent)"
  echo "virtual HID bus (CORVANE_HID_BUS): $([ -n "${CORVANE_HID_BUS:-}" ] && echo set || echo unset)"
} > "$dir/facts.txt"

# --- access.txt: what grants this account the device's nodes ----------------
node_line() {
  local node=$1 rights=""
  [ -r "$node" ] && rights+="read " || rights+="no-read "
  [ -w "$node" ] && rights+="write" || rights+="no-write"
  echo "  $node: $(stat -L -c '%A group %G' "$node" 2>/dev/null) (this account: $rights)$2"
}
{
  echo "udev rule:"
  found=0
  for rule in /etc/udev/rules.d/70-corvane.rules /usr/lib/udev/rules.d/70-corvane.rules /lib/udev/rules.d/70-corvane.rules; do
    if [ -f "$rule" ]; then
      found=1
      echo "  $rule:"
      grep -v '^#' "$rule" | sed '/^$/d; s/^/    /'
    fi
  done
  [ $found -eq 1 ] || echo "  not installed (a desktop user needs it for USB; see the README's udev section)"
  echo "this account's groups that grant devices:"
  [ $as_root -eq 1 ] && echo "  (run as root: root needs no group, nor the udev rule, to open the device nodes)"
  groups=" $(id -Gn 2>/dev/null) "
  for group in dialout plugdev uucp; do
    case $groups in *" $group "*) echo "  $group: member" ;; *) echo "  $group: not a member" ;; esac
  done
  seat="unknown (no loginctl)"
  if command -v loginctl > /dev/null && [ -n "${XDG_SESSION_ID:-}" ]; then
    seat=$(loginctl show-session "$XDG_SESSION_ID" -p Seat -p Active 2>/dev/null | tr '\n' ' ')
    [ -n "$seat" ] || seat="none"
  elif [ -z "${XDG_SESSION_ID:-}" ]; then
    seat="none (no login session: the uaccess tag grants nothing here, only the plugdev group does)"
  fi
  echo "seat of this session: $seat"
  echo "hidraw nodes:"
  hidraw=0
  for node in /dev/hidraw*; do
    [ -e "$node" ] || continue
    hidraw=1
    id=$(grep -h '^HID_ID=' "/sys/class/hidraw/$(basename "$node")/device/uevent" 2>/dev/null | cut -d= -f2)
    node_line "$node" " HID_ID ${id:-unknown}"
  done
  [ $hidraw -eq 1 ] || echo "  none"
  echo "USB and ACM serial nodes:"
  serial=0
  for node in /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$node" ] || continue
    serial=1
    node_line "$node" ""
  done
  [ $serial -eq 1 ] || echo "  none"
  if [ -n "${CORVANE_HID_BUS:-}" ]; then
    echo "virtual HID bus devices:"
    for node in "$CORVANE_HID_BUS"/*; do
      [ -S "$node" ] && node_line "$node" ""
    done
  fi
} > "$dir/access.txt"

# --- list.txt: what corvane-flash sees --------------------------------------
"$flash" --list > "$dir/list.txt" 2>&1
echo "(corvane-flash --list ended with status $?)" >> "$dir/list.txt"

# --- the flash, when asked ---------------------------------------------------
status=0
stopped=""
if [ -n "$image" ]; then
  # A stop signal goes on to corvane-flash, which ends its job as it would on
  # its own signal (the device released, the log and record finished); the
  # check waits for it and keeps what it wrote.
  signals=0
  child=""
  forward() {
    stopped=$1
    signals=$((signals + 1))
    [ -n "$child" ] && kill -s "$1" "$child" 2> /dev/null
  }
  trap 'forward INT' INT
  trap 'forward TERM' TERM
  "$flash" --verbose --record "$dir/flash.trace" --report "$dir/report.jsonl" "${bootloader[@]}" "${link[@]}" \
    "${baud[@]}" "$image" > "$dir/flash-log.txt" 2> "$dir/flash-messages.txt" < /dev/null &
  child=$!
  # A signal that came before the child was there.
  [ -n "$stopped" ] && kill -s "$stopped" "$child" 2> /dev/null
  while :; do
    seen=$signals
    wait "$child"
    status=$?
    # A signal cuts the wait short, not the child's run: wait for it again.
    [ "$signals" -ne "$seen" ] && [ $status -gt 128 ] || break
  done
  trap - INT TERM
  echo "(corvane-flash ended with status $status)" >> "$dir/flash-messages.txt"
fi

# --- the archive -------------------------------------------------------------
# Made inside the private work folder, readable by this account alone, and
# moved into place whole.
mkdir -p "$(dirname "$out")"
if ! (umask 077 && tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$work/archive.tar.gz" "$folder") ||
   ! mv -f "$work/archive.tar.gz" "$out"; then
  echo "corvane-hardware-check: cannot write $out" >&2
  exit 1
fi
describe() {
  case $1 in
    facts.txt) echo "kernel, distribution, the versions of Corvane and its libraries, the drivers loaded" ;;
    access.txt) echo "the udev rule, this account's device groups and seat, each node's group and mode" ;;
    list.txt) echo "what corvane-flash --list shows" ;;
    flash-log.txt) echo "the flash's log, byte for byte" ;;
    flash-messages.txt) echo "what corvane-flash said on standard error, and its exit status" ;;
    flash.trace) echo "the whole exchange with the device, with the image bytes that were sent" ;;
    report.jsonl) echo "the flash's record: result, times, image size and SHA-256" ;;
  esac
}
echo "Collected into $out:"
for file in facts.txt access.txt list.txt flash-log.txt flash-messages.txt flash.trace report.jsonl; do
  [ -e "$dir/$file" ] && printf '  %-19s %8s bytes  %s\n' "$file" "$(stat -c %s "$dir/$file")" "$(describe "$file")"
done
echo "Nothing else from this machine is in it. Send it to Corvane's developers."
[ $as_root -eq 1 ] &&
  echo "Run as root: root needs no group to use the devices; another account needs what access.txt shows."
if [ -n "$image" ]; then
  if [ $status -eq 0 ]; then
    echo "The flash succeeded."
  else
    echo "The flash FAILED (status $status): see flash-messages.txt in the archive."
    # corvane-flash's last word is the reason (or, after a signal, what the
    # device was left with).
    reason=$(grep '^corvane-flash: ' "$dir/flash-messages.txt" | tail -1)
    if [ -n "$reason" ]; then
      echo "${reason#corvane-flash: }"
    else
      # Nothing said on standard error (a crash, say): the log's last line.
      last=$(tr -d '\r' < "$dir/flash-log.txt" | sed '/^$/d' | tail -1)
      echo "corvane-flash gave no reason${last:+; its log ends: $last}"
    fi
  fi
fi
case $stopped in
  INT) exit 130 ;;
  TERM) exit 143 ;;
esac
[ $status -eq 0 ] || exit 1
exit 0
