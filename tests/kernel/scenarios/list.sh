# --list on the real kernel: the gadget's serial number, bus and port chain,
# and the udev rule from resources/linux applied by the real udevd: the
# station's account (in plugdev) may use the device, an account outside
# plugdev is told why not and what to do.
gadget_device list VX-0001 1
node=$(hidraw_of VX-0001)
udevadm settle --timeout=30
say "$node: $(stat -c '%A %G' "$node")"
[ "$(stat -c '%G %a' "$node")" = "plugdev 660" ] || fail "the udev rule did not give $node to plugdev with mode 0660"

as_account station "$FLASH" --list > station.txt 2>&1 || fail "--list failed for the station's account"
cat station.txt
# The port chain as the kernel names the device above the node.
usb_device=$(readlink -f "/sys/class/hidraw/${node#/dev/}/device/../..")
bus=$(cat "$usb_device/busnum")
chain=$(cat "$usb_device/devpath")
expect_line station.txt "$node  serial VX-0001  at USB bus $bus port $chain  vendor 0x8865 product 0x8856 release 0x0200: usable (the one --usb takes)"

as_account outsider "$FLASH" --list > outsider.txt 2>&1 || fail "--list failed for the outsider's account"
cat outsider.txt
expect_line outsider.txt "$node  serial VX-0001  at USB bus $bus port $chain  vendor 0x8865 product 0x8856 release 0x0200: not usable: Permission denied"
expect_line outsider.txt "plugdev"
