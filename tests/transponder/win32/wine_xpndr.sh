#!/usr/bin/env bash
# ZRX-XPNDR as a Windows program under wine64:
#   wine_xpndr.sh ZRX-SIM ZRX-XPNDR.exe SimConnect.dll TESTS.exe RECEIVER.exe
# 1. the real ZRX-XPNDR.exe with the stand-in SimConnect.dll against the native zrx-sim (no
#    boards under wine): set-up, the simulator's codes, the board failure text, About, quit;
# 2. with windows on a headless desktop, the receiver program owns a TCP_CLIENT window and
#    the test program drives the window-messaging adapter and the module's switch texts
#    against it, a receiver that does not answer included.
set -u
sim="$1"
program="$2"
dll="$3"
tests="$4"
receiver="$5"
source "$(dirname "${BASH_SOURCE[0]}")/../../cockpit/win32/wine_sim.sh"
receiver_pid=""
stop_receiver() {
  [ -n "$receiver_pid" ] || return 0
  touch "$work/texts.txt.stop"
  wait "$receiver_pid"
  receiver_pid=""
}
trap 'stop_receiver; finish' EXIT

# 1. The real program against the simulator.
mkdir -p "$work/ZRX-XPNDR"
cp "$program" "$dll" "$work/ZRX-XPNDR/"
folder="$(module_settings ZRX-XPNDR $'[Misc]\r\nDebug=1\r\n[Config]\r\nExitOnConnectError=1\r\n')"
start_sim 'limit 60000
wait client ZRX-XPNDR
wait call SimConnect_MapClientEventToSimEvent(10, "ZRX-XPNDR.Ident")
event SimStart
wait call SimConnect_Text(258, 5, 5
menu ZRX-XPNDR > About...
wait call SimConnect_Text(257, 8, 5
set TRANSPONDER CODE:1 = 0x7700
wait 1000
quit'
run_module ZRX-XPNDR "$folder"
unset ZRX_SIM_ADDRESS ZRX_HID_ADDRESS
expect_open ZRX-XPNDR
expect_calls ZRX-XPNDR 'SimConnect_AddToDataDefinition(0, "TRANSPONDER CODE:1", "BCO16", 3, 0, 2)' \
  'SimConnect_RequestDataOnSimObject(2, 0, 0, 2, 3, 0, 0, 0)' \
  'SimConnect_MapClientEventToSimEvent(7, "ZRX-XPNDR.Mode")' \
  'SimConnect_Text(258, 5, 5, 53, "ZRX-XPNDR - Unable to open the controller interface.\0")' \
  'SimConnect_Text(257, 8, 5, ' 'SimConnect_MenuDeleteItem(0)' 'SimConnect_Close()'
# The first data message may already carry 7700 (the simulator sends changed values once a
# frame), so only the code set last is certain.
expect_log "$log" "XPNDR is now: 7700" "EnterData is 7700" \
  "Unable to open controllers" "Done processing events (quit signaled)" "Exiting process"

# 2. Windows on a headless desktop (a message box would now wait for ever: none is shown).
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 \
  || fail "the desktop could not be set up"
# The desktop's driver is chosen when the wine server starts.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
cp "$receiver" "$tests" "$work/"
texts_windows="$(winepath -w "$work/texts.txt")"
ready_windows="$(winepath -w "$work/receiver.ready")"
(cd "$work" && wine "./$(basename "$receiver")" "$texts_windows" "$ready_windows" \
  "TCAS_MODE_SWITCH=0") &
receiver_pid=$!
for _ in $(seq 1200); do
  [ -f "$work/receiver.ready" ] && break
  kill -0 "$receiver_pid" 2>/dev/null || break
  sleep 0.05
done
[ -f "$work/receiver.ready" ] || fail "the receiver window did not come up"
(cd "$work" && ZRX_RECEIVER_OUTPUT="$texts_windows" timeout 180 wine "./$(basename "$tests")" \
  --gtest_brief=1)
rc=$?
stop_receiver
[ "$rc" -eq 0 ] || fail "the window tests failed"
echo "2 passed, 0 failed"
