# The main window's serial port list (offscreen) follows a /dev/ttyUSB node
# that comes and goes: qemu's FTDI adapter on port 5 removed through its
# monitor and added again.
node=$(serial_adapter 5)
[ -n "$node" ] || fail "no ttyUSB node for adapter 5"
mkdir -m 700 config
XDG_CONFIG_HOME=$PWD/config QT_QPA_PLATFORM=offscreen "$BUILD/tests/kernel/kernel_rig_window_ports" > lists.txt 2> window.err &
window=$!
lists_with() { tail -1 lists.txt | grep -qw -- "$1"; }
lists_without() { [ -s lists.txt ] && ! tail -1 lists.txt | grep -qw -- "$1"; }
wait_for 30 lists_with "$node" || { cat lists.txt window.err; fail "the list never held $node"; }
monitor_command device_del adapter5
wait_for 20 lists_without "$node" || { cat lists.txt; fail "$node stayed in the list after it went"; }
monitor_command device_add usb-serial,id=adapter5,chardev=line5,bus=xhci.0,port=5
wait_for 20 adapter_present 5 || { cat "$RESULTS/monitor.log"; fail "adapter 5 did not come back"; }
wait_for 20 lists_with "$(serial_adapter 5)" || { cat lists.txt; fail "the list did not take $(serial_adapter 5) back"; }
kill $window
cat lists.txt
