# While the target is away (gone for good mid-flash), a gadget of another
# release (0x0201) is bound in its place, on the same controller, so it gets
# the same port and, likely, the same hidraw node: it must get no report at
# all. The job waits for the target within its 30 s bound; once the other
# release has been there a while, it is stopped (SIGTERM), which also shows
# that it was still waiting for the target.
gadget_device target VX-0005 1
make_gadget other VX-0005 0x0201
hidraw=$(hidraw_of VX-0005)
make_image app.bin 40000
"$DEVSIM" usb --gadget "$(gadget_node target)" --fault chunk:gone:100 > devsim.out 2> devsim.err &
simulator=$!
wait_for 5 test -s devsim.out || fail "the simulator did not start: $(cat devsim.err)"
# setpriv becomes the job's process, so $! is the job.
HOME=/home/station setpriv --reuid=station --regid=station --init-groups -- "$FLASH" --verbose --usb app.bin \
  > flash.out 2> flash.err &
flash=$!
gone() { [ -z "$(cat "$GADGETS/target/UDC")" ]; }
wait_for 60 gone || fail "the target did not go away"
bind_gadget other 1
wait_for 10 hidraw_ready VX-0005 || fail "no hidraw node for the other release"
say "the other release is at $(hidraw_of VX-0005) (the target was at $hidraw)"
node=$(gadget_node other)
wait_for 10 test -c "$node" || fail "no gadget node for the other release"
# Everything the host sends to the other release, until the job has ended.
cat "$node" > other-received.bin &
reader=$!
# Long enough for the job to have seen the arrival and checked its identity.
sleep 5
kill -TERM $flash
status=0
wait $flash || status=$?
kill $reader
cat flash.out flash.err
[ $status -eq 143 ] || fail "the job ended with status $status, not 143: it did not wait for the target"
expect_line flash.out "Error: Updating abort!!!"
[ ! -s other-received.bin ] || fail "the other release received $(stat -c %s other-received.bin) bytes"
kill $simulator
