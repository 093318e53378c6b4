# corvane-flash --watch --usb-all as units come and go: each unit is a gadget,
# bound to a dummy controller to plug it in and unbound to pull it, its device
# served by the simulator. Each unit is flashed once, its image whole, and its
# record names it and its port as the kernel does; a unit left bound, or
# pulled and plugged back after it passed, is not flashed again; two plugged
# at once are flashed at once; --units ends the run, status 0. Then a unit
# that goes away mid-flash: its job ends failed within seconds of the unit's
# return, and --retries flashes it again.
make_image app.bin 3000

# plug NAME SERIAL CONTROLLER [SIMULATOR OPTIONS...]: the unit's gadget bound,
# its device saving the image it takes to NAME.bin.
plug() {
  local name=$1 serial=$2 controller=$3
  shift 3
  [ -d "$GADGETS/$name" ] || make_gadget "$name" "$serial"
  bind_gadget "$name" "$controller"
  serve "$name" "$@"
}
# serve NAME [SIMULATOR OPTIONS...]: the device of the bound gadget NAME.
serve() {
  local name=$1
  shift
  wait_for 10 gadget_ready "$name" || fail "no gadget node for $name"
  "$DEVSIM" usb --gadget "$(gadget_node "$name")" --save "$name.bin" "$@" > "$name.devsim" 2>&1 &
  echo $! > "$name.pid"
}
gadget_ready() { test -c "$(gadget_node "$1")"; }
# The hidraw node of the unit with serial number SERIAL is open (only the
# station opens one here).
opened() {
  local node
  node=$(hidraw_of "$1") && ls -l /proc/[0-9]*/fd 2> /dev/null | grep -q " $node\$"
}
pull() {
  unbind_gadget "$1"
  kill "$(cat "$1.pid")" 2> /dev/null || true
}

# The kernel's name of the USB device above the unit's hidraw node: its bus, a
# dash and its port chain ("3-1").
port_chain() {
  local node device
  node=$(hidraw_of "$1") || fail "no hidraw node for $1"
  device=$(readlink -f "/sys/class/hidraw/${node##*/}/device/../..")
  echo "${device##*/}"
}

records_of() { grep -sF "\"usb_serial_number\":\"$2\"" "$1" || true; }
record_count() { records_of "$1" "$2" | wc -l; }
recorded() { [ "$(record_count "$1" "$2")" -ge "${3:-1}" ]; }
field() { sed -n "s/.*\"$2\":\"\\([^\"]*\\)\".*/\\1/p" <<< "$1"; }

# check_record FILE SERIAL ATTEMPT RESULT CHAIN: that attempt's record, as the
# kernel names the unit and where it is plugged.
check_record() {
  local record
  record=$(records_of "$1" "$2" | grep -F "\"attempt\":$3,") || fail "no record of attempt $3 at $2 in $1: $(cat "$1")"
  for part in "\"result\":\"$4\"" "\"usb_port_chain\":\"$5\"" "\"target\":\"$5\"" '"link":"usb"'; do
    [[ $record == *"$part"* ]] || fail "the record of $2's attempt $3 lacks $part: $record"
  done
  [ "$4" != success ] || [[ $record == *'"bytes_sent":3000'* ]] || fail "$2 passed without its bytes: $record"
}

# watch_run NAME OPTIONS...: corvane-flash --watch in the background, as the
# station's account, its record in NAME.jsonl.
watch_run() {
  local name=$1
  shift
  as_account station "$FLASH" --watch --usb-all --report "$name.jsonl" "$@" app.bin > "$name.out" 2> "$name.err" &
  watcher=$!
}
ended() { ! kill -0 "$watcher" 2> /dev/null; }
# end_of NAME LIMIT: the run's exit status, once it has ended by itself.
end_of() {
  local status=0
  wait_for "$2" ended || { kill "$watcher"; cat "$1.out" "$1.err"; fail "the run $1 did not end within $2 s"; }
  wait "$watcher" || status=$?
  cat "$1.out" "$1.err" >&2
  return $status
}

say "units in sequence and two at once"
watch_run line --units 4
plug one VX-0301 1
wait_for 30 recorded line.jsonl VX-0301 || fail "unit one was not flashed: $(cat line.out line.err)"
chain_one=$(port_chain VX-0301)
plug two VX-0302 2  # one stays bound
wait_for 30 recorded line.jsonl VX-0302 || fail "unit two was not flashed: $(cat line.out line.err)"
chain_two=$(port_chain VX-0302)
# Passed, pulled and plugged back in the same place: the same unit.
pull one
plug one VX-0301 1
# Three and four plugged at once, and both jobs under way before either
# device answers.
make_gadget three VX-0303
make_gadget four VX-0304
bind_gadget three 3
bind_gadget four 4
for serial in VX-0303 VX-0304; do
  wait_for 30 opened $serial || fail "the station did not open $serial: $(cat line.out line.err)"
done
serve three
serve four
wait_for 30 recorded line.jsonl VX-0304 || fail "unit four was not flashed"
wait_for 30 recorded line.jsonl VX-0303 || fail "unit three was not flashed"
chain_three=$(port_chain VX-0303)
chain_four=$(port_chain VX-0304)
status=0
end_of line 30 || status=$?
[ $status -eq 0 ] || fail "the run of four units ended with status $status"
check_record line.jsonl VX-0301 1 success "$chain_one"
check_record line.jsonl VX-0302 1 success "$chain_two"
check_record line.jsonl VX-0303 1 success "$chain_three"
check_record line.jsonl VX-0304 1 success "$chain_four"
for serial in VX-0301 VX-0302 VX-0303 VX-0304; do
  [ "$(record_count line.jsonl $serial)" -eq 1 ] || fail "$serial was flashed $(record_count line.jsonl $serial) times"
done
[ "$(wc -l < line.jsonl)" -eq 4 ] || fail "$(wc -l < line.jsonl) records for 4 units"
for name in one two three four; do check_image app.bin "$name.bin"; done
# The two jobs overlapped (the times are ISO 8601 in one offset: as text they
# sort as times).
three=$(records_of line.jsonl VX-0303) four=$(records_of line.jsonl VX-0304)
[[ $(field "$three" start) < $(field "$four" end) && $(field "$four" start) < $(field "$three" end) ]] ||
  fail "units three and four were not flashed at once: $three $four"
# f_hid makes at most four functions: these go before the next units.
for name in one two three four; do kill "$(cat $name.pid)"; done
remove_gadgets

say "a unit that goes away mid-flash"
watch_run away --units 1 --retries 1
begun=$(date +%s)
# It comes back 0.3 s later; the kernel drops the answer it owed.
plug five VX-0305 1 --unplug-after-chunks 20 --replug-after 300
status=0
end_of away 30 || status=$?
say "ended with status $status after $(($(date +%s) - begun)) s"
[ $status -eq 0 ] || fail "the run whose retry passed ended with status $status"
chain_five=$(port_chain VX-0305)
check_record away.jsonl VX-0305 1 failed "$chain_five"
check_record away.jsonl VX-0305 2 success "$chain_five"
[ "$(wc -l < away.jsonl)" -eq 2 ] || fail "$(wc -l < away.jsonl) records for two attempts"
check_image app.bin five.bin
kill "$(cat five.pid)"
