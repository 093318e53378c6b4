#!/usr/bin/env bash
# Makes the kernel rig's cache: Debian's own kernel (the package that
# linux-image-amd64 depends on now), its modules indexed, and the udev and kmod
# programs, unpacked from the archive (never installed on this machine), plus
# the guest's initramfs. Prints the cache folder on its last line.
#
# Reused while the kernel package's version stays; a new version (or a change
# to the initramfs's init) makes it again. CORVANE_KERNEL_CACHE moves it
# (default ~/.cache/corvane/kernel).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${CORVANE_KERNEL_CACHE:-$HOME/.cache/corvane/kernel}
mkdir -p "$cache"

say() { echo "make-cache: $*" >&2; }

# The kernel package of the day. apt's lists may be missing on a fresh machine.
kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1; }
package=$(kernel_package)
if [ -z "$package" ]; then
  say "apt knows no linux-image-amd64; updating its lists"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  package=$(kernel_package)
fi
[ -n "$package" ] || { say "cannot find the kernel package linux-image-amd64 depends on"; exit 1; }
version=$(apt-cache policy "$package" | sed -n 's/^ *Candidate: //p')
kernel_stamp="$package $version"
init_stamp=$(cat "$here/guest-init.sh" "$0" | sha256sum | cut -c1-16)
same() { [ -f "$cache/$1" ] && [ "$(cat "$cache/$1")" = "$2" ]; }

if same kernel-stamp "$kernel_stamp" && same initramfs-stamp "$init_stamp"; then
  echo "$cache"
  exit 0
fi

started=$SECONDS
work=$(mktemp -d "$cache/.making.XXXXXX")
trap 'rm -rf "$work"' EXIT
kver=${package#linux-image-}
if ! same kernel-stamp "$kernel_stamp"; then
  say "fetching $package $version, udev and kmod into $cache"
  (cd "$work" && apt-get download -q -o APT::Sandbox::User=root "$package" udev kmod libkmod2 >&2)
  mkdir "$work/root"
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
  [ -d "$work/root/lib/modules/$kver" ] || { say "the package holds no /lib/modules/$kver"; exit 1; }
  # The guest loads its modules with this kmod, from this tree (the host's
  # root is its root), so the host needs no kmod of its own. kmod acts by the
  # name it is called by.
  mkdir "$work/tools"
  ln -s "$work/root/bin/kmod" "$work/tools/depmod"
  LD_LIBRARY_PATH=$work/root/usr/lib/x86_64-linux-gnu "$work/tools/depmod" -b "$work/root" "$kver"
  # qemu boots the bzImage as it is (-kernel), which needs no decompression here.
  cp "$work/root/boot/vmlinuz-$kver" "$work/vmlinuz"
  rm -rf "$cache/root" "$cache/vmlinuz" "$cache/kernel-stamp" "$cache/initramfs-stamp"
  mv "$work/root" "$work/vmlinuz" "$cache/"
  echo "$kver" > "$cache/kernel-version"
  echo "$kernel_stamp" > "$cache/kernel-stamp"
fi
modules=$cache/root/lib/modules/$kver

# The initramfs: busybox and the modules the guest needs before the host's
# root is mounted (9p over virtio, and the overlay), uncompressed, in the
# order they are loaded.
initramfs=$work/initramfs
mkdir -p "$initramfs"/{bin,dev,proc,sys,mnt,newroot,lower,upper,modules}
cp /bin/busybox "$initramfs/bin/busybox"
# Each wanted module after the modules it needs, from depmod's modules.dep.
loaded=" "
add_module() {  # add_module PATH-IN-MODULES-DIR
  local path=$1 line dependency
  case $loaded in *" $path "*) return ;; esac
  line=$(grep "^$path:" "$modules/modules.dep") || { say "no $path in modules.dep"; exit 1; }
  for dependency in ${line#*:}; do add_module "$dependency"; done
  loaded="$loaded$path "
  local name=${path##*/}
  name=${name%%.ko*}
  case $path in
    *.xz) xz -dc "$modules/$path" > "$initramfs/modules/$name.ko" ;;
    *.zst) zstd -qdc "$modules/$path" > "$initramfs/modules/$name.ko" ;;
    *) cp "$modules/$path" "$initramfs/modules/$name.ko" ;;
  esac
  echo "$name" >> "$initramfs/modules/order"
}
for module in virtio_pci 9pnet_virtio 9p overlay; do
  path=$(grep -o "^[^:]*/$module\.ko[^:]*" "$modules/modules.dep" | head -1)
  # Not in modules.dep: built into the kernel.
  if [ -n "$path" ]; then add_module "$path"; fi
done
cp "$here/guest-init.sh" "$initramfs/init"
chmod 755 "$initramfs/init"
(cd "$initramfs" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.gz"
rm -rf "$initramfs"

mv "$work/initramfs.gz" "$cache/"
echo "$init_stamp" > "$cache/initramfs-stamp"
say "made in $((SECONDS - started)) s"
echo "$cache"
