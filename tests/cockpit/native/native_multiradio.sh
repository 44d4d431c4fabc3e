#!/usr/bin/env bash
# The real native ZRX-MULTIRADIO against zrx-sim with two multi radio panels: the selector
# (held before the panels are taken, and moved in flight), the knobs and the swap key tune
# COM1 and COM2, both displays follow, the avionics switch darkens and relights the panels,
# and a panel pulled out and put back comes back with its channel:
# native_multiradio.sh ZRX-SIM ZRX-MULTIRADIO
set -u
sim="$1"
program="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/cockpit.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/zrx-native-multiradio.XXXXXX")"
finish() {
  cockpit_clean
  [ -n "${KEEP_VIEW:-}" ] && cp "$work/view.txt" "$KEEP_VIEW"; rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -n "${COCKPIT_DIR:-}" ] && [ -f "$COCKPIT_DIR/sim.log" ] && tail -30 "$COCKPIT_DIR/sim.log" >&2
  [ -f "$log" ] && tail -30 "$log" >&2
  exit 1
}

export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share"
unset APPDATA PROGRAMDATA
export XDG_RUNTIME_DIR="$work/run"  # named objects of its own: other tests run the programs too
mkdir -m 700 "$XDG_RUNTIME_DIR"
modules="$XDG_CONFIG_HOME/Korbane Limited/FSX Modules"
mkdir -p "$modules"
log="$modules/ZRX-MULTIRADIO.LOG"
ini="$modules/ZRX-MULTIRADIO.INI"
# Panel B is stored on COM1, but its selector sits on COM2.
printf '[Misc]\nDebug=1\n[Config]\nExitOnConnectError=1\n3318000B=3\n' >"$ini"
# The switch threads read keys from 250 ms after they start.
cat >"$work/scenario.sim" <<'SIM'
wait client ZRX-MULTIRADIO
press 3318000B 4
event SimStart
wait display 3318000A 0 6 "121.500"
wait display 3318000A 6 6 "118.000"
wait display 3318000A 13 2 "8.8."
wait display 3318000B 0 6 "124.850"
wait display 3318000B 6 6 "121.900"
wait 600
echo knobs and swap
press 3318000A 14
release 3318000A 14
wait var COM STANDBY FREQUENCY:1 = 118025
wait display 3318000A 6 6 "118.025"
press 3318000B 16
release 3318000B 16
wait var COM STANDBY FREQUENCY:2 = 122900
wait display 3318000B 6 6 "122.900"
press 3318000A 1
release 3318000A 1
wait var COM ACTIVE FREQUENCY:1 = 118025
wait display 3318000A 0 12 "118.025121.500"
echo selector
press 3318000A 5
wait display 3318000A 0 12 "            "
release 3318000A 5
press 3318000A 4
wait display 3318000A 0 12 "124.850122.900"
echo avionics
raise TOGGLE_AVIONICS_MASTER
wait display 3318000A 0 16 "                "
wait display 3318000B 0 16 "                "
raise TOGGLE_AVIONICS_MASTER
wait display 3318000A 0 12 "124.850122.900"
wait display 3318000A 13 2 "8.8."
echo unplug and plug
unplug 3318000B
wait call Multi Radio detected a removal
plug 3318000B
wait call Multi Radio detected a new
wait display 3318000B 0 12 "124.850122.900"
wait display 3318000B 13 2 "8.8."
quit
SIM
cockpit_start "$sim" --no-console --view --board multiradio:3318000A \
  --board multiradio:3318000B --script "$work/scenario.sim" >"$work/view.txt" \
  || fail "the simulator did not start"

timeout 90 "$program"
rc=$?
cockpit_wait
sim_rc=$?
[ "$rc" -eq 0 ] || fail "ZRX-MULTIRADIO ended with $rc"
[ "$sim_rc" -eq 0 ] || fail "the simulator ended with $sim_rc"
grep -q "^3318000A=4" "$ini" || fail "panel A's channel not kept: $(cat "$ini")"
grep -q "^3318000B=4" "$ini" || fail "panel B's selector not followed: $(cat "$ini")"
grep -q "SimConenct requested a quit\." "$log" || fail "no quit logged"
grep -q "panel 3318000A (multiradio):   lit: COM1" "$work/view.txt" \
  || fail "the view named no COM1 indicator: $(cat "$work/view.txt")"
grep -q "panel 3318000B (multiradio):   lit: COM2" "$work/view.txt" \
  || fail "the view named no COM2 indicator: $(cat "$work/view.txt")"
echo "1 passed, 0 failed"
