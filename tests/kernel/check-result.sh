#!/usr/bin/env bash
# Judges one guest scenario from what the guest wrote: RESULTS/NAME.status
# (the scenario's exit status) and RESULTS/NAME.log (shown either way).
#   tests/kernel/check-result.sh RESULTS NAME
set -uo pipefail
results=$1 name=$2
if [ ! -f "$results/$name.status" ]; then
  echo "the guest left no result for $name; the end of its console:"
  tail -30 "$results/console.log" 2> /dev/null
  exit 1
fi
cat "$results/$name.log"
status=$(cat "$results/$name.status")
[ "$status" = 0 ] || { echo "scenario $name failed in the guest (status $status)"; exit 1; }
