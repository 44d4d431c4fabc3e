#!/usr/bin/env bash
# The real ZRX-MULTIRADIO.exe under wine64 with the stand-in SimConnect.dll beside it, against
# the native stand-in simulator: it connects, adds its menu, defines and requests its data,
# maps its events, answers SimStart and About, follows the avionics, and ends on the
# simulator's quit with exit 0 and the frame's log lines. Wine has no panel boards, so the
# simulation starts with the controller interface unavailable. The first data goes out on the
# simulator's next frame (every 20 ms), so the script lets frames pass before it turns the
# avionics off; the switch must be seen on, then off.
#   wine_multiradio.sh ZRX-SIM ZRX-MULTIRADIO.exe SimConnect.dll
set -u
sim="$1"
program="$2"
dll="$3"
source "$(dirname "${BASH_SOURCE[0]}")/wine_sim.sh"

mkdir -p "$work/ZRX-MULTIRADIO"
cp "$program" "$dll" "$work/ZRX-MULTIRADIO/"
folder="$(module_settings ZRX-MULTIRADIO $'[Misc]\r\nDebug=1\r\n[Config]\r\nExitOnConnectError=1\r\n')"
start_sim 'wait client ZRX-MULTIRADIO
wait call SimConnect_MapClientEventToSimEvent(16, "COM2_RADIO_SWAP")
event SimStart
wait call Multi Radio - Unable to open the controller interface.
menu ZRX-MULTIRADIO > About...
wait call connected radios.
wait 100
set AVIONICS MASTER SWITCH = 0
wait 500
quit'
run_module ZRX-MULTIRADIO "$folder"
expect_open ZRX-MULTIRADIO
expect_calls ZRX-MULTIRADIO 'SimConnect_MenuAddItem("ZRX-MULTIRADIO", 0, 0)' \
  'SimConnect_SubscribeToSystemEvent(4, "SimStart")' \
  'SimConnect_AddToDataDefinition(0, "COM STANDBY FREQUENCY:2", "Khz", 3, 0, 5)' \
  'SimConnect_RequestDataOnSimObject(2, 0, 0, 2, 3, 0, 0, 0)' \
  'SimConnect_MapClientEventToSimEvent(7, "COM_RADIO_FRACT_DEC")' \
  'SimConnect_MenuDeleteSubItem(0, 2)' 'SimConnect_MenuDeleteItem(0)' 'SimConnect_Close()'
# The subscriptions stay until the connection closes.
if grep -q "ZRX-MULTIRADIO: SimConnect_UnsubscribeFromSystemEvent" "$work/sim.log"; then
  fail "a subscription was removed: $(cat "$work/sim.log")"
fi
expect_log "$log" "Creating key maps" "Processing events..." "Sim Start" \
  "About: ZRX-MULTIRADIO v1.0.0.0 - 0 connected radios." "Panel light changed: 1" \
  "Avionics switch changed: 1" "Avionics switch changed: 0" \
  "Done processing events (quit signaled)" "Removing menu items" "Closign change monitor" \
  "Disconnecting from SimConnect" "Exiting process"
echo "1 passed, 0 failed"
