# What the guest scenarios share (sourced by guest-run.sh and each scenario):
# the system set up once, gadgets, udevd, the programs under test, checks.
# BUILD, SOURCE, CACHE and RESULTS come from guest-run.sh.

FLASH=$BUILD/cli/corvane-flash
DEVSIM=$BUILD/tools/devsim/corvane-devsim
GADGETS=/sys/kernel/config/usb_gadget
# dummy_hcd's controllers: as many gadgets as the widest scenario binds at once.
CONTROLLERS=4

# The report descriptor of the device's interface: vendor page 0xFF00, a
# 32-byte input report and a 33-byte output report (a command and 32 bytes),
# no report ids. hidraw then passes reports with the id byte 0 dropped, and
# each command crosses the wire as one transfer.
REPORT_DESCRIPTOR='\x06\x00\xff\x09\x01\xa1\x01\x15\x00\x26\xff\x00\x75\x08\x95\x20\x09\x01\x81\x02\x95\x21\x09\x01\x91\x02\xc0'

say() { echo "--- $*"; }
fail() {
  echo "FAILED: $*"
  exit 1
}

prepare_guest() {
  set -e
  local kver
  kver=$(cat "$CACHE/kernel-version")
  mkdir -p /lib/modules /usr/local/sbin /usr/local/bin /lib/systemd /etc/udev/rules.d
  ln -sfn "$CACHE/root/lib/modules/$kver" "/lib/modules/$kver"
  # kmod and udev from the cache, by the names they act under.
  local tool
  for tool in modprobe insmod rmmod lsmod modinfo; do
    printf '#!/bin/bash\nLD_LIBRARY_PATH=%s exec -a %s %s "$@"\n' "$CACHE/root/usr/lib/x86_64-linux-gnu" "$tool" \
      "$CACHE/root/bin/kmod" > "/usr/local/sbin/$tool"
    chmod 755 "/usr/local/sbin/$tool"
  done
  echo /usr/local/sbin/modprobe > /proc/sys/kernel/modprobe
  ln -sf "$CACHE/root/bin/udevadm" /usr/local/bin/udevadm
  ln -sf "$CACHE/root/bin/udevadm" /lib/systemd/systemd-udevd
  mkdir -p /lib/udev
  cp -a "$CACHE/root/lib/udev/." /lib/udev/
  cp "$SOURCE/resources/linux/70-corvane.rules" /etc/udev/rules.d/
  # Two accounts without a seat: one in plugdev and dialout, as the README
  # tells a station's account to be, and one in neither.
  grep -q '^station:' /etc/passwd || {
    echo 'station:x:1001:1001:station:/home/station:/bin/bash' >> /etc/passwd
    echo 'outsider:x:1002:1002:outsider:/home/outsider:/bin/bash' >> /etc/passwd
    echo 'station:x:1001:' >> /etc/group
    echo 'outsider:x:1002:' >> /etc/group
    sed -i -e 's/^\(plugdev:x:[0-9]*:\)\(.*\)$/\1\2,station/' -e 's/^\(dialout:x:[0-9]*:\)\(.*\)$/\1\2,station/' \
      -e 's/:,station$/:station/' /etc/group
    mkdir -p /home/station /home/outsider
    chown 1001:1001 /home/station
    chown 1002:1002 /home/outsider
  }
  modprobe libcomposite
  mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config
  modprobe dummy_hcd num=$CONTROLLERS
  modprobe usb_f_hid
  modprobe usbhid
  modprobe hid_generic
  modprobe xhci_pci
  modprobe ftdi_sio
  uname -r
  ls /sys/class/udc
  # The line to the host's monitor: raw, and nothing echoed back.
  stty -F /dev/ttyS1 raw -echo
  start_udevd
  set +e
}

# Runs COMMAND... as ACCOUNT (its groups from /etc/group, its home as HOME).
as_account() {
  local account=$1
  shift
  HOME=/home/$account setpriv --reuid="$account" --regid="$account" --init-groups -- "$@"
}

# udevd runs from the guest's start; a scenario may stop it (reset_guest
# starts it again). Its rules then apply to what the kernel has already made.
start_udevd() {
  /lib/systemd/systemd-udevd --daemon
  # Only what the scenarios use: the whole system's coldplug costs seconds under TCG.
  udevadm trigger --action=add --subsystem-match=usb --subsystem-match=hidraw --subsystem-match=tty \
    --subsystem-match=usb-serial
  udevadm settle --timeout=30
}

stop_udevd() {
  udevadm control --exit 2> /dev/null || true
}

udevd_running() { [ -S /run/udev/control ] && udevadm control --ping 2> /dev/null; }

# make_gadget NAME SERIAL [RELEASE]: a HID gadget of the device (vendor 0x8865,
# product 0x8856), not yet bound.
make_gadget() {
  local name=$1 serial=$2 release=${3:-0x0200}
  local gadget=$GADGETS/$name
  mkdir "$gadget"
  echo 0x8865 > "$gadget/idVendor"
  echo 0x8856 > "$gadget/idProduct"
  echo "$release" > "$gadget/bcdDevice"
  echo 0x0200 > "$gadget/bcdUSB"
  mkdir "$gadget/strings/0x409"
  echo "$serial" > "$gadget/strings/0x409/serialnumber"
  echo "TALVEN" > "$gadget/strings/0x409/manufacturer"
  echo "VX300 boot loader" > "$gadget/strings/0x409/product"
  mkdir "$gadget/functions/hid.0"
  echo 0 > "$gadget/functions/hid.0/protocol"
  echo 0 > "$gadget/functions/hid.0/subclass"
  echo 64 > "$gadget/functions/hid.0/report_length"
  printf "$REPORT_DESCRIPTOR" > "$gadget/functions/hid.0/report_desc"
  mkdir "$gadget/configs/c.1"
  echo 100 > "$gadget/configs/c.1/MaxPower"
  ln -s "$gadget/functions/hid.0" "$gadget/configs/c.1/"
}

# The K-th (from 1) dummy controller.
controller() { ls /sys/class/udc | sort -V | sed -n "${1}p"; }

bind_gadget() { echo "$(controller "$2")" > "$GADGETS/$1/UDC"; }
unbind_gadget() { echo "" > "$GADGETS/$1/UDC"; }

remove_gadgets() {
  local gadget
  for gadget in "$GADGETS"/*/; do
    [ -d "$gadget" ] || continue
    echo "" > "$gadget/UDC" 2> /dev/null
    rm -f "$gadget"/configs/c.1/hid.0
    rmdir "$gadget"/configs/c.1 "$gadget"/functions/hid.0 "$gadget"/strings/0x409 "$gadget"
  done
}

# The device side of a gadget: /dev/hidgN.
gadget_node() {
  local number
  number=$(cat "$GADGETS/$1/functions/hid.0/dev")
  echo "/dev/$(sed -n 's/^DEVNAME=//p' "/sys/dev/char/$number/uevent")"
}

# wait_for SECONDS COMMAND...: until COMMAND succeeds, or fails after SECONDS.
wait_for() {
  local limit=$1 end
  shift
  end=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -lt $end ] || return 1
    sleep 0.05
  done
}

# The host side of the gadget with serial number SERIAL: /dev/hidrawN.
hidraw_of() {
  local uevent
  for uevent in /sys/class/hidraw/hidraw*/device/uevent; do
    grep -qx "HID_UNIQ=$1" "$uevent" 2> /dev/null || continue
    uevent=${uevent%/device/uevent}
    echo "/dev/${uevent##*/}"
    return 0
  done
  return 1
}
hidraw_ready() { local node; node=$(hidraw_of "$1") && [ -c "$node" ]; }

# gadget_device NAME SERIAL CONTROLLER [RELEASE]: made, bound to the
# CONTROLLER-th dummy controller, and both nodes there.
gadget_device() {
  make_gadget "$1" "$2" "${4:-0x0200}"
  bind_gadget "$1" "$3"
  wait_for 10 hidraw_ready "$2" || fail "no hidraw node for the gadget $2"
  wait_for 10 test -c "$(gadget_node "$1")" || fail "no gadget node for $1"
  # The rule's group and mode on the node, when udevd runs.
  if udevd_running; then udevadm settle --timeout=30; fi
}

# An image of SIZE bytes of random data.
make_image() { head -c "$2" /dev/urandom > "$1"; }

# check_image IMAGE RECEIVED: the device holds the image (it keeps whole
# blocks: the received file is the image padded to 256 bytes).
check_image() {
  local size
  size=$(stat -c %s "$1")
  [ -f "$2" ] || fail "the device saved no image ($2)"
  cmp -n "$size" "$1" "$2" || fail "the device's image differs from $1"
  [ $(( ($(stat -c %s "$2") + 255) / 256 )) -eq $(( (size + 255) / 256 )) ] || fail "the device holds $(stat -c %s "$2") bytes for an image of $size"
}

# expect_line FILE TEXT: FILE holds a line with TEXT.
expect_line() { grep -qF -- "$2" "$1" || { echo "--- $1:"; cat "$1"; fail "no line with '$2' in $1"; }; }

# Between scenarios: the guest as prepare_guest left it (udevd running).
reset_guest() {
  remove_gadgets
  rm -f /run/lock/LCK..*
  udevd_running || start_udevd
}

# The ttyUSB node of qemu's FTDI adapter on xHCI port NUMBER.
serial_adapter() {
  local tty
  for tty in /sys/bus/usb-serial/devices/ttyUSB*; do
    [ -e "$tty" ] || continue
    case $(readlink -f "$tty") in */usb*/*-"$1"/*) echo "/dev/${tty##*/}"; return 0 ;; esac
  done
}
adapter_present() { [ -n "$(serial_adapter "$1")" ]; }

# monitor_command COMMAND...: has qemu's monitor run COMMAND (through the
# host, which takes each line the guest writes to its second serial port).
# The scenario then waits for the command's effect.
monitor_command() { printf '%s\n' "$*" > /dev/ttyS1; }
