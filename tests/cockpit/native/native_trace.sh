#!/usr/bin/env bash
# zrx-sim --trace with the real ZRX-RADIO: a knob pressed on its panel, the event it sends,
# the data message that answers it and the row reports that show the new digits stand in the
# trace in that order, with times that never go back: native_trace.sh ZRX-SIM ZRX-RADIO
set -u
sim="$1"
radio="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/cockpit.sh"
cockpit_sandbox
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/trace.txt" ] && tail -40 "$work/trace.txt" >&2
  exit 1
}

printf '[Misc]\nDebug=0\n[Config]\nExitOnConnectError=1\n0000B001=0\n' >"$modules/ZRX-RADIO.INI"
# The switch thread reads keys from 250 ms after it starts.
cat >"$work/scenario.sim" <<'SIM'
wait client ZRX-RADIO
event SimStart
wait display 0000B001 5 5 "118.00"
wait 600
press 0000B001 30
wait call SimConnect_TransmitClientEvent(
release 0000B001 30
wait display 0000B001 5 5 "118.02"
quit
SIM
cockpit_start "$sim" --no-console --board radio:0000B001 --script "$work/scenario.sim" \
  --trace "$work/trace.txt" || fail "the simulator did not start"
timeout 60 "$radio"
rc=$?
cockpit_wait
sim_rc=$?
[ "$rc" -eq 0 ] || fail "ZRX-RADIO ended with $rc"
[ "$sim_rc" -eq 0 ] || fail "the simulator ended with $sim_rc: $(cat "$COCKPIT_DIR/sim.log")"

# Each step is the first line after the previous step that matches; every stamp is a number
# no smaller than the one before it.
awk '
  BEGIN { step = 0; last = 0 }
  $1 !~ /^[0-9]+$/ || $1 + 0 < last { print "line " NR " is out of order: " $0; bad = 1; exit }
  { last = $1 + 0 }
  step == 0 && $2 == "command" && $NF == "30" && $(NF - 2) == "press" { step = 1; next }
  step == 1 && $0 ~ / switch 0000B001 30 down$/ { step = 2; next }
  step == 2 && $0 ~ / sim #1 ZRX-RADIO: SimConnect_TransmitClientEvent\(0, 11, 0, 1, 16\)$/ {
    step = 3; next }
  step == 3 && $0 ~ / sim #1 ZRX-RADIO <- DATA request=2 .*=118025 \(COM STANDBY FREQUENCY:1\)$/ {
    step = 4; next }
  step == 4 && $2 == "report" && $3 == "0000B001" && $4 == "1" && $5 == "15" && NF == 12 {
    step = 5; next }
  END { if (!bad && step != 5) { print "the trace stops at step " step; bad = 1 } exit bad }
' "$work/trace.txt" || fail "the trace does not show press, call, data and row report in order"
echo "1 passed, 0 failed"
