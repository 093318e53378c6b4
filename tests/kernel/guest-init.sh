#!/bin/busybox sh
# The guest's first program, in its initramfs: the host's root, read-only over
# virtio-9p, under a tmpfs overlay becomes the guest's root, so the guest runs
# the build tree where it lies. Then the runner named on the kernel's command
# line (corvane.run=PATH) takes over as process 1.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sys sysfs /sys 2>/dev/null || mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo "guest-init: started" > /dev/console

fail() {
  echo "guest-init: $*" > /dev/console
  echo o > /proc/sysrq-trigger
  sleep 10
}

if [ -f /modules/order ]; then
  for module in $(cat /modules/order); do insmod "/modules/$module.ko" || fail "cannot load $module"; done
fi

run=
for word in $(cat /proc/cmdline); do
  case $word in corvane.run=*) run=${word#corvane.run=} ;; esac
done
[ -n "$run" ] || fail "no corvane.run= on the kernel's command line"

mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /lower || fail "cannot mount the host's root"
mount -t tmpfs -o mode=755 tmpfs /upper
mkdir -p /upper/data /upper/work
mount -t overlay -o lowerdir=/lower,upperdir=/upper/data,workdir=/upper/work overlay /newroot ||
  fail "cannot lay the overlay over the host's root"
# The host's root shows the host's own /proc, /sys and /dev through 9p: the
# guest's go over them. (The runner's mount, util-linux's, reads the mount
# table from /proc, so this is done here with busybox's.)
for folder in proc sys dev; do mount --move /$folder /newroot/$folder || fail "cannot move /$folder"; done
exec switch_root /newroot "$run"
