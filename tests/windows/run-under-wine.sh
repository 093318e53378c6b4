#!/usr/bin/env bash
# Runs the Windows build under Wine against the Linux simulated device:
#   1. the registry store's load-or-repair rules and save triggers;
#   2. the Win32 serial port on two COM ports joined by socat's pty pair;
#   3. corvane-flash.exe flashing an application and a boot loader into
#      corvane-devsim through COM1 (mapped to the device's pty), byte-exact;
#   4. corvane-flash.exe over USB, where under Wine there is no device;
#   5. with --gui: the main window under Xvfb, screenshot to SHOT; run from
#      PACKAGE (the assembled folder) when given, so its DLLs are the ones;
#   6. with --installer: SETUP run silently puts the programs in Program
#      Files and the Start menu entry in place.
#
#   tests/windows/run-under-wine.sh WIN_BUILD LINUX_BUILD QT_BIN [--gui SHOT [PACKAGE]] [--installer SETUP]
#
# WIN_BUILD: the MinGW build folder; LINUX_BUILD: a Linux build folder with
# tools/devsim/corvane-devsim; QT_BIN: the Windows Qt's bin folder (its DLLs).
# Each step prints its time. The Wine prefix is WIN_BUILD/wine, made once.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
qt_bin=$(cd "$3" && pwd)
shot=""
package=""
setup=""
shift 3
while [ $# -gt 0 ]; do
  case $1 in
    --gui)
      shot=$2
      shift
      if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then package=$2; shift; fi
      ;;
    --installer) setup=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

export WINEPREFIX=$win/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# The Qt and MinGW runtime DLLs, found where they lie rather than copied.
export WINEPATH="$qt_bin;/usr/lib/gcc/x86_64-w64-mingw32/12-posix;/usr/x86_64-w64-mingw32/lib"
devsim=$linux/tools/devsim/corvane-devsim
flash=$win/cli/corvane-flash.exe
scratch=$(mktemp -d /tmp/corvane-wine-XXXXXX)
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2> /dev/null || true; done
  wineserver -k 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

failed=0
clock=$SECONDS
timed() { # timed NAME COMMAND...: runs it, says how long it took and whether it passed
  local name=$1 begun=$SECONDS
  shift
  if "$@"; then
    echo "--- passed: $name ($((SECONDS - begun)) s)"
  else
    echo "--- FAILED: $name ($((SECONDS - begun)) s)"
    failed=1
  fi
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  begun=$SECONDS
  wineboot --init > "$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }
  wineserver -w
  echo "--- Wine prefix made in $WINEPREFIX ($((SECONDS - begun)) s)"
fi
# One wineserver for all the steps; each would otherwise start its own.
wineserver -p > /dev/null 2>&1

# map_port COMn PATH: Wine's COM port map. Wine's mount manager reads it when
# the session starts and makes the dosdevices links from it (a link made by
# hand is rewritten), so the session starts again and the port is ready once
# the link names the path.
map_port() {
  wine reg add 'HKLM\Software\Wine\Ports' /v "$1" /t REG_SZ /d "$2" /f > /dev/null
  wineserver -k 2> /dev/null || true
  wineserver -w
  wineserver -p > /dev/null 2>&1
  wine reg query 'HKLM\Software\Wine\Ports' > /dev/null
  local link=$WINEPREFIX/dosdevices/${1,,}
  for _ in $(seq 100); do
    [ "$(readlink "$link")" = "$2" ] && return 0
    sleep 0.1
  done
  echo "$1 is not mapped to $2 after 10 s" >&2
  return 1
}

wait_for_file() { # the file has something in it within 5 s
  for _ in $(seq 50); do [ -s "$1" ] && return 0; sleep 0.1; done
  echo "nothing in $1" >&2
  return 1
}

registry_store() {
  wine "$win/tests/windows/corvane_windows_tests.exe" --gtest_filter='RegistrySettings*' --gtest_brief=1
}

device_identity() {
  wine "$win/tests/windows/corvane_windows_tests.exe" --gtest_filter='WindowsDeviceIdentity*' --gtest_brief=1
}

serial_port() {
  socat -d -d pty,raw,echo=0,link="$scratch/line-a" pty,raw,echo=0,link="$scratch/line-b" \
    2> "$scratch/socat.log" &
  children+=($!)
  for _ in $(seq 50); do [ -e "$scratch/line-b" ] && break; sleep 0.1; done
  map_port COM5 "$(readlink -f "$scratch/line-a")" || return 1
  map_port COM6 "$(readlink -f "$scratch/line-b")" || return 1
  CORVANE_TEST_LINE=COM5,COM6 WINEDEBUG=-all \
    wine "$win/tests/windows/corvane_windows_tests.exe" --gtest_filter='Win32SerialPort*' --gtest_brief=1
}

# flash_serial IMAGE [OPTIONS...]: the image goes through COM1 at 115200 baud
# and the device's copy starts with exactly its bytes.
flash_serial() {
  local image=$1
  shift
  local received=$scratch/received-$(basename "$image")
  "$devsim" serial --save "$received" --exit-after-image > "$scratch/devsim.path" 2> "$scratch/devsim.err" &
  local device=$!
  children+=($device)
  wait_for_file "$scratch/devsim.path" || return 1
  map_port COM1 "$(head -n 1 "$scratch/devsim.path")" || return 1
  local status=0
  timeout 120 wine "$flash" --verbose --port COM1 --baud 115200 "$@" "$(winepath -w "$image")" \
    > "$scratch/log" || status=$?
  # The device stops by itself after a whole image; not after a failure.
  [ $status -eq 0 ] || kill "$device" 2> /dev/null || true
  wait "$device" || true
  tr -d '\r' < "$scratch/log" | tail -n 3
  [ $status -eq 0 ] || { echo "corvane-flash.exe: exit status $status" >&2; cat "$scratch/devsim.err" >&2; return 1; }
  grep -q "Update Success." "$scratch/log" || return 1
  cmp -n "$(stat -c %s "$image")" "$image" "$received"
}

usb_without_device() {
  local status=0
  wine "$flash" --usb "$(winepath -w "$top/samples/demo-application.bin")" > "$scratch/log" 2>&1 || status=$?
  tr -d '\r' < "$scratch/log" | tail -n 2
  # A failed upgrade, not a crash or a usage error.
  [ $status -eq 1 ] || { echo "exit status $status, expected 1" >&2; return 1; }
}

window() {
  local program=$win/ui/corvane.exe
  if [ -n "$package" ]; then
    program=$package/corvane.exe
    # Only the package's own DLLs and plugins.
    export WINEPATH=""
  else
    export QT_PLUGIN_PATH
    QT_PLUGIN_PATH=$(winepath -w "$qt_bin/../plugins")
  fi
  # The desktop belongs to the Wine session: one started without a display
  # (the steps above) would keep the window off the X screen.
  wineserver -k 2> /dev/null || true
  wineserver -w
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    wine "$1" > "$3/window.log" 2>&1 &
    # The window is up when the X screen has a top-level window of that title.
    for _ in $(seq 180); do
      id=$(xwininfo -root -tree 2> /dev/null | awk "/\"Corvane\": \\(\"corvane.exe\"/ { print \$1; exit }")
      [ -n "$id" ] && break
      sleep 0.5
    done
    [ -n "$id" ] || { echo "no window after 90 s" >&2; cat "$3/window.log" >&2; wineserver -k; exit 1; }
    sleep 3  # painted
    xwininfo -id "$id" | grep -E "xwininfo|Width|Height"
    xwd -id "$id" -silent | xwdtopnm 2> /dev/null | pnmtopng > "$2"
    wineserver -k' _ "$program" "$shot" "$scratch" || return 1
  [ -s "$shot" ] && echo "screenshot: $shot"
}

installer() {
  local target="$WINEPREFIX/drive_c/Program Files/Corvane"
  local entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Corvane/Corvane.lnk"
  rm -rf "$target" "$(dirname "$entry")"
  wine "$setup" /S || return 1
  wineserver -w
  local missing=0 file
  for file in corvane.exe corvane-flash.exe Qt6Widgets.dll platforms/qwindows.dll uninstall.exe; do
    [ -f "$target/$file" ] || { echo "not installed: $file" >&2; missing=1; }
  done
  [ -f "$entry" ] || { echo "no Start menu entry: $entry" >&2; missing=1; }
  [ $missing -eq 0 ] && echo "installed $(find "$target" -type f | wc -l) files and the Start menu entry"
}

timed "registry store, load-or-repair and save" registry_store
timed "device identity and the device lock" device_identity
timed "Win32 serial port on a pty pair" serial_port
timed "flash an application through COM1" flash_serial "$top/samples/demo-application.bin"
timed "flash a boot loader through COM1" flash_serial "$top/samples/demo-bootloader.bin" --bootloader
timed "USB, no device under Wine" usb_without_device
[ -n "$shot" ] && timed "main window under Xvfb" window
[ -n "$setup" ] && timed "installer" installer

echo "=== Windows tests under Wine: $((SECONDS - clock)) s, $([ $failed -eq 0 ] && echo passed || echo FAILED)"
exit $failed
