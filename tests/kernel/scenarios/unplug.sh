# The device unplugged mid-flash (its gadget unbound from the controller) and
# plugged back 1.5 s later, owing the answer to the chunk it took last: sent
# as soon as it is back, usbhid drops it (it polls only while the node is
# open, and drops input for a moment after an open). The job cannot resend
# the chunk safely, so it must end soon after the device is back, saying the
# answer was lost, rather than after its 30 s wait; with udevd running, and
# without it (the kernel's own events then tell the job of the replug).
make_image app.bin 40000

failures=()
unplug_flash() {  # ACCOUNT: each check that fails is noted, and the next case still runs
  rm -f received.bin
  "$DEVSIM" usb --gadget "$(gadget_node unplug)" --unplug-after-chunks 200 --replug-after 1500 > devsim.out 2> devsim.err &
  simulator=$!
  wait_for 5 test -s devsim.out || fail "the simulator did not start: $(cat devsim.err)"
  local begun=$(date +%s) status=0 case=$2
  as_account "$1" "$FLASH" --verbose --usb app.bin > flash.out 2> flash.err || status=$?
  local took=$(( $(date +%s) - begun ))
  cat flash.out flash.err
  kill $simulator
  wait $simulator || true
  say "ended with status $status after $took s"
  [ $status -eq 1 ] || failures+=("$case: the job ended with status $status, not 1")
  grep -qF "Error: Updating abort!!!" flash.out || failures+=("$case: no abort line")
  # The device was away 1.5 s; the job's own wait for an answer is 30 s.
  [ $took -lt 30 ] || failures+=("$case: the job waited out its 30 s bound instead of seeing the answer was lost")
  grep -qi "lost" flash.err || failures+=("$case: the reason does not say that the answer was lost")
  [ -z "$(ls /run/lock/LCK..hidraw* 2> /dev/null)" ] || failures+=("$case: the device's lock is left behind")
}

say "with udevd"
gadget_device unplug VX-0004 1
unplug_flash station "with udevd"
remove_gadgets
stop_udevd

say "without udevd (the node stays root's: run as root)"
gadget_device unplug VX-0004 1
unplug_flash root "without udevd"
for failure in "${failures[@]}"; do echo "FAILED: $failure"; done
[ ${#failures[@]} -eq 0 ]
