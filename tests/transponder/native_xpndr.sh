#!/usr/bin/env bash
# The real native ZRX-XPNDR against zrx-sim with a transponder board and the TCP_CLIENT
# receiver zrx-sim plays: native_xpndr.sh ZRX-SIM ZRX-XPNDR SCENARIO
set -u
sim="$1"
program="$2"
scenario="$3"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cockpit.sh"
cockpit_sandbox
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

printf '[Misc]\nDebug=1\n[Config]\nExitOnConnectError=1\n' >"$modules/ZRX-XPNDR.INI"
cockpit_start "$sim" --no-console --board transponder:0000B305 --script "$scenario" \
  || fail "the simulator did not start"

timeout 120 "$program"
rc=$?
cockpit_wait
sim_rc=$?
log="$modules/ZRX-XPNDR.LOG"
[ "$rc" -eq 0 ] || fail "ZRX-XPNDR ended with $rc: $(cat "$log")"
[ "$sim_rc" -eq 0 ] || fail "the simulator ended with $sim_rc: $(cat "$COCKPIT_DIR/sim.log")"
grep -q "The TCP_CLIENT window did not take TCAS_MODE_SWITCH=0 within 3000 ms" "$log" \
  || fail "the hung receiver was not noticed: $(cat "$log")"
echo "1 passed, 0 failed"
