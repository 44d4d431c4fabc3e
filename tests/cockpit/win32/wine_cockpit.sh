#!/usr/bin/env bash
# Windows programs under wine64 with the stand-in SimConnect.dll beside them, connected to the
# native stand-in simulator:
#   wine_cockpit.sh ZRX-SIM CLIENT.exe ZRX-RADIO.exe SimConnect.dll
# 1. the test client on the Windows adapter sees open, a data message and quit;
# 2. the real ZRX-RADIO connects, adds its menu, defines and requests its data, handles the
#    data messages, and ends on the simulator's quit with exit 0 and the frame's log lines.
set -u
sim="$1"
client="$2"
radio="$3"
dll="$4"
source "$(dirname "${BASH_SOURCE[0]}")/wine_sim.sh"

# 1. The test client.
mkdir -p "$work/client"
cp "$client" "$dll" "$work/client/"
start_sim 'wait client WINE-CLIENT
wait call SimConnect_RequestDataOnSimObject(2, 0, 0, 2, 3, 0, 0, 0)
wait 500
quit'
out="$(cd "$work/client" && wine "./$(basename "$client")")"
rc=$?
stop_sim
[ "$rc" -eq 0 ] || fail "the client ended with $rc: $out / $(cat "$work/sim.log")"
grep -q '^open' <<<"$out" || fail "no open message: $out"
grep -q '^data 121500.000' <<<"$out" || fail "no data message: $out"
grep -q '^quit' <<<"$out" || fail "no quit message: $out"
grep -q '#1 WINE-CLIENT: SimConnect_AddToDataDefinition(0, "COM ACTIVE FREQUENCY:1", "Khz", 3, 0, 2)' \
  "$work/sim.log" || fail "the call was not recorded: $(cat "$work/sim.log")"

# 2. The real ZRX-RADIO.
mkdir -p "$work/ZRX-RADIO"
cp "$radio" "$dll" "$work/ZRX-RADIO/"
folder="$(module_settings ZRX-RADIO $'[Misc]\r\nDebug=1\r\n[Config]\r\nExitOnConnectError=1\r\n')"
start_sim 'wait client ZRX-RADIO
event SimStart
wait call SimConnect_MapClientEventToSimEvent(35, "RADIO_ADF2_IDENT_ENABLE")
wait 500
set AVIONICS MASTER SWITCH = 0
wait 500
quit'
run_module ZRX-RADIO "$folder"
grep -q "SimConnect Version: 10\.0\.61259\.0" "$log" || fail "no open message logged: $(cat "$log")"
grep -q "SimConenct requested a quit\." "$log" || fail "no quit logged: $(cat "$log")"
expect_open ZRX-RADIO
expect_calls ZRX-RADIO 'SimConnect_MenuAddItem("ZRX-RADIO", 0, 0)' \
  'SimConnect_AddToDataDefinition(0, "AVIONICS MASTER SWITCH", "BOOL", 1, 0, 0)' \
  'SimConnect_AddToDataDefinition(0, "COM ACTIVE FREQUENCY:1", "Khz", 3, 0, 2)' \
  'SimConnect_RequestDataOnSimObject(2, 0, 0, ' 'SimConnect_MenuDeleteItem(0)' \
  'SimConnect_Close()'
# The data messages were handled: the first with every datum, then the one that changed.
grep -q '#1 ZRX-RADIO <- DATA request=2 define=0 .*AVIONICS MASTER SWITCH' "$work/sim.log" \
  || fail "no data delivered: $(cat "$work/sim.log")"
expect_log "$log" "Starting processing dispatch messages" "Panel light changed: 1" \
  "Avionics switch changed: 1" "Avionics switch changed: 0" \
  "Done processing events (quit signaled)" "Removing menu items" \
  "Disconnecting from SimConnect" "Exiting process"
echo "2 passed, 0 failed"
