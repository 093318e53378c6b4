# An application and a boot loader image flashed over hidraw by the station's
# account, each checked against the device's image; then again with --record,
# and the recording played back on the virtual bus to the same host.
gadget_device flash VX-0002 1
make_image app.bin 20000
make_image loader.bin 9000
"$DEVSIM" usb --gadget "$(gadget_node flash)" --save received.bin > devsim.out 2> devsim.err &
simulator=$!
wait_for 5 test -s devsim.out || fail "the simulator did not start: $(cat devsim.err)"

flash_and_check() {  # IMAGE [OPTIONS...]
  local image=$1
  shift
  rm -f received.bin
  local link=--usb
  [[ " $* " == *" --report "* ]] && link=--usb-all  # a record needs a run of targets
  as_account station "$FLASH" "$@" $link "$image" > flash.out 2> flash.err || { cat flash.out flash.err; fail "flashing $image $* failed"; }
  cat flash.out
  expect_line flash.out "Update Success."
  check_image "$image" received.bin
}

flash_and_check app.bin --report timing.jsonl
# The job's own time (from its record) over its exchanges: one report and its
# answer per 32 bytes, and four more for the greeting.
exchanges=$(( (20000 + 255) / 256 * 8 + 4 ))
duration=$(sed -n 's/.*"duration_s":\([0-9.]*\).*/\1/p' timing.jsonl)
echo "application: $exchanges exchanges in $duration s, $(awk "BEGIN { printf \"%.2f\", $duration * 1000 / $exchanges }") ms each" |
  tee "$RESULTS/hidraw-exchange-time"
flash_and_check loader.bin --bootloader
expect_line flash.out "Bios Version: VX300 BL 2.03"

flash_and_check app.bin --record app.trace
kill $simulator
wait $simulator
mkdir -m 700 bus
"$DEVSIM" replay app.trace --bus "$PWD/bus" > replay.out 2> replay.err &
replay=$!
wait_for 5 test -s replay.out || fail "the replay did not start: $(cat replay.err)"
CORVANE_HID_BUS=$PWD/bus "$FLASH" --usb app.bin > replayed.out 2>&1 || { cat replayed.out; fail "the recorded run did not replay"; }
wait $replay || { cat replay.err; fail "the host departed from the recording"; }
cat replay.err
