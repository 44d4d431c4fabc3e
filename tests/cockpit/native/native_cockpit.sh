#!/usr/bin/env bash
# The real native ZRX-RADIO against zrx-sim: it connects through ZRX_SIM_ADDRESS, logs the
# simulator's versions, and ends on the simulator's quit: native_cockpit.sh ZRX-SIM ZRX-RADIO
set -u
sim="$1"
radio="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/cockpit.sh"
cockpit_sandbox
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

printf '[Misc]\nDebug=1\n[Config]\nExitOnConnectError=1\n' >"$modules/ZRX-RADIO.INI"
printf 'wait client ZRX-RADIO\nevent SimStart\nwait 300\nquit\n' >"$work/scenario.sim"
cockpit_start "$sim" --no-console --board radio:0000082E --script "$work/scenario.sim" \
  || fail "the simulator did not start"

timeout 60 "$radio"
rc=$?
cockpit_wait
sim_rc=$?
[ "$rc" -eq 0 ] || fail "ZRX-RADIO ended with $rc"
[ "$sim_rc" -eq 0 ] || fail "the simulator ended with $sim_rc: $(cat "$COCKPIT_DIR/sim.log")"
log="$modules/ZRX-RADIO.LOG"
grep -q "SimConnect Version: 10\.0\.61259\.0" "$log" || fail "no open message logged: $(cat "$log")"
grep -q "SimConenct requested a quit\." "$log" || fail "no quit logged: $(cat "$log")"
# An event to signal when messages are ready, so the module need not poll for them.
grep -qE '#1 ZRX-RADIO: SimConnect_Open\("ZRX-RADIO", 0x0, 0, 0x[1-9a-f][0-9a-f]*, 0\)' \
  "$COCKPIT_DIR/sim.log" || fail "no Open with an event recorded: $(cat "$COCKPIT_DIR/sim.log")"
grep -q '#1 ZRX-RADIO: SimConnect_Close()' "$COCKPIT_DIR/sim.log" || fail "no Close recorded"
echo "1 passed, 0 failed"
