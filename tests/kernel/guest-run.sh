#!/bin/bash
# Process 1 of the guest, on the host's root under the overlay: makes the
# system the scenarios need (the modules from the cached kernel, kmod and udev
# from the cache, the udev rule, two accounts), runs each scenario with its own
# time bound, writes RESULTS/NAME.status (its exit status) and RESULTS/NAME.log,
# and powers the guest off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
for word in $(cat /proc/cmdline); do
  case $word in
    corvane.build=*) export BUILD=${word#*=} ;;
    corvane.source=*) export SOURCE=${word#*=} ;;
    corvane.cache=*) export CACHE=${word#*=} ;;
    corvane.scenarios=*) scenarios=${word#*=} ;;
  esac
done
export RESULTS=/run/results

# /tmp stays the overlay's (writable, in memory): a build tree or cache under
# the host's /tmp stays in sight. /run is the guest's own: the host's lock
# files and udev database are not the guest's.
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/lock /dev/pts /dev/shm "$RESULTS"
chmod 1777 /run/lock
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results "$RESULTS"

power_off() {
  sync
  echo o > /proc/sysrq-trigger
  sleep 30
}
trap power_off EXIT

. "$SOURCE/tests/kernel/guest-lib.sh"
prepare_guest > "$RESULTS/prepare.log" 2>&1 || { echo "preparing the guest failed" >> "$RESULTS/prepare.log"; exit 1; }

for name in ${scenarios//,/ }; do
  begun=$(date +%s.%N)
  folder=$(mktemp -d "/tmp/corvane-rig-$name.XXXXXX")
  chmod 1777 "$folder"
  # Each scenario in a fresh shell, session and folder, bounded: one that hangs fails alone.
  (cd "$folder" && timeout -k 5 "${SCENARIO_LIMIT:-150}" setsid bash -c '. "$SOURCE/tests/kernel/guest-lib.sh"; set -e; . "$1"' \
    scenario "$SOURCE/tests/kernel/scenarios/$name.sh" > "$RESULTS/$name.log" 2>&1)
  status=$?
  echo "scenario took $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $begun }") s, status $status" >> "$RESULTS/$name.log"
  echo $status > "$RESULTS/$name.status"
  reset_guest >> "$RESULTS/$name.log" 2>&1
done
touch "$RESULTS/finished"
