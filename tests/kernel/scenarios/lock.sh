# Two corvane-flash runs aimed at one hidraw node: the second is refused at
# once and says who holds the device, the first goes on to success.
gadget_device lock VX-0006 1
hidraw=$(hidraw_of VX-0006)
make_image app.bin 60000
"$DEVSIM" usb --gadget "$(gadget_node lock)" --save received.bin > devsim.out 2> devsim.err &
simulator=$!
wait_for 5 test -s devsim.out || fail "the simulator did not start"
as_account station "$FLASH" --usb-device "$hidraw" app.bin > first.out 2> first.err &
first=$!
wait_for 20 grep -q "Updating" first.out || fail "the first run did not start sending"
status=0
as_account station "$FLASH" --usb-device "$hidraw" app.bin > second.out 2> second.err || status=$?
cat second.out second.err
[ $status -eq 1 ] || fail "the second run ended with status $status, not 1"
expect_line second.out "Error: Can't open communication port!!!"
expect_line second.err "in use by process"
wait $first || { cat first.out first.err; fail "the first run failed"; }
expect_line first.out "Update Success."
check_image app.bin received.bin
kill $simulator
