# Serial through qemu's FTDI adapters and the real ftdi_sio and tty code: a
# flash at each of the five rates (the simulator on the host's side of each
# adapter takes every byte at the rate qemu set on its line, and a byte at
# another rate is noise to it), then the adapter pulled out mid-flash: the job
# ends with its reason within its bounds and releases the port's lock.
adapters=()
for number in 1 2 3 4 5 6; do
  wait_for 20 adapter_present $number || fail "no ttyUSB node for adapter $number"
  adapters+=("$(serial_adapter $number)")
done
say "adapters: ${adapters[*]}"
make_image app.bin 1000
number=0
for rate in 9600 19200 38400 57600 115200; do
  number=$((number + 1))
  node=${adapters[$((number - 1))]}
  as_account station "$FLASH" --port "$node" --baud $rate app.bin > flash.out 2> flash.err ||
    { cat flash.out flash.err; fail "flashing at $rate through $node failed"; }
  expect_line flash.out "Update Success."
  check_image app.bin "$RESULTS/serial/received-$number.bin"
  say "$rate through $node: the device's image is whole"
done

# Pulled out mid-flash: qemu's adapter removed through its monitor.
node=${adapters[5]}
make_image big.bin 20000
begun=$(date +%s)
as_account station "$FLASH" --verbose --port "$node" --baud 9600 big.bin > pulled.out 2> pulled.err &
flash=$!
wait_for 20 grep -q "Updating" pulled.out || { cat pulled.out pulled.err; fail "the flash through $node did not start"; }
[ -f "/run/lock/LCK..${node#/dev/}" ] || fail "no lock file for $node while it is used"
monitor_command device_del adapter6
wait_for 10 test ! -e "$node" || fail "$node is still there after the adapter was removed"
status=0
wait $flash || status=$?
cat pulled.out pulled.err
say "ended with status $status after $(( $(date +%s) - begun )) s"
[ $status -eq 1 ] || fail "the pulled flash ended with status $status, not 1"
expect_line pulled.out "Error: Updating abort!!!"
[ ! -e "/run/lock/LCK..${node#/dev/}" ] || fail "the lock file of $node is left behind"
