#!/usr/bin/env bash
# Boots Debian's kernel in qemu with the host's root as the guest's (read-only,
# under a tmpfs overlay), runs the guest scenarios there and leaves their
# results in RESULTS for CTest to judge (tests/kernel/check-result.sh).
#
#   tests/kernel/run-vm.sh --build BUILD_DIR --results DIR [--scenario NAME]... [--tcg]
#
# BUILD_DIR is a plain build tree (corvane-flash, corvane-devsim, the window's
# test programs). Without --scenario every scenario in tests/kernel/scenarios
# runs. KVM is used when /dev/kvm can be opened, TCG otherwise (or with --tcg).
# Serial scenarios get six FTDI adapters on qemu's xHCI, each on a
# pseudo-terminal served by `corvane-devsim serial` here on the host.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build= results= tcg=0
scenarios=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --results) mkdir -p "$2"; results=$(cd "$2" && pwd); shift 2 ;;
    --scenario) scenarios+=("$2"); shift 2 ;;
    --tcg) tcg=1; shift ;;
    *) echo "run-vm: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] && [ -n "$results" ] || { echo "run-vm: give --build BUILD_DIR and --results DIR" >&2; exit 2; }
if [ ${#scenarios[@]} -eq 0 ]; then
  for file in "$here"/scenarios/*.sh; do scenarios+=("$(basename "$file" .sh)"); done
fi
for name in "${scenarios[@]}"; do
  [ -f "$here/scenarios/$name.sh" ] || { echo "run-vm: no scenario $name in $here/scenarios" >&2; exit 2; }
done
command -v qemu-system-x86_64 > /dev/null || { echo "run-vm: qemu-system-x86_64 is missing: run scripts/install-deps.sh" >&2; exit 1; }
[ -x /bin/busybox ] || { echo "run-vm: /bin/busybox is missing: run scripts/install-deps.sh" >&2; exit 1; }

cache=$("$here/make-cache.sh" | tail -1)
devsim=$build/tools/devsim/corvane-devsim
[ -x "$devsim" ] || { echo "run-vm: $devsim is missing: build the tree first" >&2; exit 1; }

# A fresh results folder: nothing a former run left is judged.
rm -rf "${results:?}"/*
mkdir -p "$results/serial"
run=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT

# The serial devices: one per adapter, each saving what it received.
serial_count=6
: > "$run/ptys"
"$devsim" serial --count $serial_count --save "$results/serial/received.bin" > "$run/ptys" 2> "$results/serial/devsim.log" &
pids+=($!)
for _ in $(seq 50); do [ "$(wc -l < "$run/ptys")" -ge $serial_count ] && break; sleep 0.1; done
mapfile -t ptys < "$run/ptys"
[ ${#ptys[@]} -eq $serial_count ] || { echo "run-vm: corvane-devsim serial did not start" >&2; exit 1; }

# qemu's monitor on a pair of FIFOs (its log is RESULTS/monitor.log). The
# guest asks for a monitor command by writing it, a line, to its second serial
# port (/dev/ttyS1), which is another pair of FIFOs here.
mkfifo "$run/monitor.in" "$run/monitor.out" "$run/requests.in" "$run/requests.out"
exec 3<> "$run/monitor.in" 4<> "$run/monitor.out" 5<> "$run/requests.out" 6<> "$run/requests.in"
cat <&4 > "$results/monitor.log" &
pids+=($!)

# KVM when /dev/kvm opens and boots the guest; some hosts (a VM without
# working nested virtualisation) offer /dev/kvm and then never start the
# guest's kernel. Such a host is noted in the cache and gets TCG from then on.
kvm_note=$cache/kvm-unusable
host_facts="$(uname -r) $(qemu-system-x86_64 --version | head -1)"
mode=TCG
if [ $tcg -eq 0 ] && [ -e /dev/kvm ] && { : < /dev/kvm; } 2> /dev/null && [ -w /dev/kvm ] &&
   ! { [ -f "$kvm_note" ] && [ "$(cat "$kvm_note")" = "$host_facts" ]; }; then
  mode=KVM
fi
usb=(-device qemu-xhci,id=xhci,p2=8,p3=8)
for number in $(seq $serial_count); do
  usb+=(-chardev "serial,id=line$number,path=${ptys[$((number - 1))]}"
        -device "usb-serial,id=adapter$number,chardev=line$number,bus=xhci.0,port=$number")
done
kernel_arguments="console=ttyS0 ${CORVANE_RIG_KERNEL_QUIET-quiet} panic=-1 corvane.run=$here/guest-run.sh \
corvane.build=$build corvane.source=$source_dir corvane.cache=$cache \
corvane.scenarios=$(IFS=,; echo "${scenarios[*]}")"

start_guest() {
  local accel=(-accel tcg)
  [ $mode = KVM ] && accel=(-enable-kvm -cpu host)
  echo "run-vm: booting Debian's kernel $(cat "$cache/kernel-version") under $mode for: ${scenarios[*]}"
  : > "$results/console.log"
  qemu-system-x86_64 "${accel[@]}" -smp 2 -m 1024 -display none -no-reboot -nodefaults \
    -kernel "$cache/vmlinuz" -initrd "$cache/initramfs.gz" -append "$kernel_arguments" \
    -serial "file:$results/console.log" \
    -chardev pipe,id=requests,path="$run/requests" -serial chardev:requests \
    -chardev pipe,id=monitor,path="$run/monitor" -mon chardev=monitor,mode=readline \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev local,id=results,path="$results",security_model=none \
    -device virtio-9p-pci,fsdev=results,mount_tag=results \
    "${usb[@]}" &
  qemu=$!
  pids+=($qemu)
  started=$SECONDS
}

# The guest's first program says so on the console within seconds.
boot_limit=${CORVANE_RIG_BOOT_LIMIT:-30}
# The guest's bound: every scenario has its own, this is for a guest that hangs.
limit=${CORVANE_RIG_LIMIT:-600}
start_guest
pending=
while kill -0 $qemu 2> /dev/null; do
  # A line the guest asked for; a read that times out keeps what it had read.
  while IFS= read -r -t 0.1 piece <&5 || { pending+=$piece; false; }; do
    request=${pending}${piece}
    pending=
    request=${request%$'\r'}
    [ -n "$request" ] || continue
    echo "$request" >> "$results/requests.log"
    echo "$request" >&3
  done
  if [ $mode = KVM ] && [ $((SECONDS - started)) -gt "$boot_limit" ] && ! grep -q "guest-init: started" "$results/console.log"; then
    echo "run-vm: under KVM the guest did not start within $boot_limit s; noting it and using TCG" >&2
    echo "$host_facts" > "$kvm_note"
    kill $qemu
    wait $qemu || true
    mode=TCG
    start_guest
    continue
  fi
  if [ $((SECONDS - started)) -gt "$limit" ]; then
    echo "run-vm: the guest is still running after $limit s; stopping it" >&2
    kill $qemu
    break
  fi
done
wait $qemu || true
echo "run-vm: the guest ran $((SECONDS - started)) s ($mode)" | tee "$results/wall-time"
[ -f "$results/finished" ] || { echo "run-vm: the guest did not finish; its console:" >&2; tail -40 "$results/console.log" >&2; exit 1; }
