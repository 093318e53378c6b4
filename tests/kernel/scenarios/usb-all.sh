# --usb-all over four gadgets on four controllers at once: each device's image
# whole, and the report's records true to it.
nodes=()
for number in 1 2 3 4; do
  gadget_device "all$number" "VX-010$number" $number
  nodes+=(--gadget "$(gadget_node "all$number")")
done
make_image app.bin 20000
"$DEVSIM" usb "${nodes[@]}" --save received.bin > devsim.out 2> devsim.err &
simulator=$!
all_four() { [ "$(wc -l < devsim.out)" -eq 4 ]; }
wait_for 5 all_four || fail "the simulator did not start: $(cat devsim.err)"
as_account station "$FLASH" --report line.jsonl --usb-all app.bin > flash.out 2> flash.err || { cat flash.out flash.err; fail "--usb-all failed"; }
cat flash.out
for number in 1 2 3 4; do
  hidraw=$(hidraw_of "VX-010$number")
  check_image app.bin "received-$number.bin"
  expect_line flash.out "[$hidraw] Update Success."
  record=$(grep -F "\"target\":\"$hidraw\"" line.jsonl) || fail "no record for $hidraw"
  for field in '"result":"success"' '"bytes_sent":20000' '"link":"usb"'; do
    [[ $record == *"$field"* ]] || fail "the record of $hidraw lacks $field: $record"
  done
done
[ "$(wc -l < line.jsonl)" -eq 4 ] || fail "$(wc -l < line.jsonl) records for 4 devices"
kill $simulator
