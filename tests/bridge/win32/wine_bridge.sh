#!/usr/bin/env bash
# The real SQUAWKRELAY.exe under wine64 with the stand-in SimConnect.dll against the native
# zrx-sim, writing into a Windows stand-in FSUIPC window of ours:
#   wine_bridge.sh ZRX-SIM SQUAWKRELAY.exe SimConnect.dll FSUIPC-WINDOW.exe [ZRX-XPNDR]
# With the native ZRX-XPNDR the transponder's events come from the real transponder program
# and a virtual transponder panel (its keys pressed in zrx-sim); without it zrx-sim raises
# them. (ZRX-XPNDR.exe under wine finds no panel: the Windows HID services cannot reach the
# virtual boards.)
# 1. UIPCMAIN: TARA's two writes reach the window in order, at least 500 ms apart; IDENT
#    press and release follow.
# 2. The window goes: the next write tells "Cannot link"; a WideClient window (FS98MAIN)
#    with a low FSUIPC version gives the WideClient text; one with a good version takes the
#    next write.
set -u
absolute() { [ -z "$1" ] || echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
sim="$(absolute "$1")"
relay="$(absolute "$2")"
dll="$(absolute "$3")"
window="$(absolute "$4")"
xpndr="$(absolute "${5:-}")"
if [ ! -x "$sim" ]; then
  echo "no native zrx-sim at $sim: build the native preset first" >&2
  exit 125
fi
if [ -n "$xpndr" ] && [ ! -x "$xpndr" ]; then
  echo "no native ZRX-XPNDR at $xpndr: build the native preset first" >&2
  exit 125
fi
source "$(dirname "${BASH_SOURCE[0]}")/../../programs/wine_common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/cockpit.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/zrx-wine-bridge.XXXXXX")"
relay_pid=""
xpndr_pid=""
finish() {
  touch "$work/stop1" "$work/stop2" "$work/stop3"
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null
  [ -n "$xpndr_pid" ] && kill "$xpndr_pid" 2>/dev/null
  cockpit_clean
  rm -rf "$work"
  cleanup
}
trap finish EXIT

# Windows and window messages without a display.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 \
  || fail "cannot set the null graphics driver"
wine reg add 'HKCU\Software\Korbane Limited\SQUAWKRELAY' /v Config /d Baron /f >/dev/null 2>&1 \
  || fail "cannot store the chosen configuration"
# The registry reaches the disk when the server ends: the programs below start a new one.
wineserver -w

winpath() { echo "Z:${1//\//\\}"; }

# wait_for FILE PATTERN [SECONDS]: until a line of FILE matches (grep -F).
wait_for() {
  local tries=$(( ${3:-30} * 20 ))
  for _ in $(seq "$tries"); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  cat "$work"/window*.out >&2 2>/dev/null
  fail "no \"$2\" in $1: $(cat "$1" 2>/dev/null) / $(cat "${COCKPIT_DIR:-/nonexistent}/sim.log" 2>/dev/null)"
}

# wait_count FILE PATTERN COUNT: until COUNT lines of FILE match (grep -F).
wait_count() {
  for _ in $(seq 600); do
    [ "$(grep -cF -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.05
  done
  fail "fewer than $3 \"$2\" in $1: $(cat "$1" 2>/dev/null)"
}

# start_window N CLASS [VERSION]: the stand-in FSUIPC window with its record rec N.
window_pid=()
start_window() {
  (cd "$work" && wine "$window" "$2" "$(winpath "$work/rec$1")" "$(winpath "$work/stop$1")" \
    ${3:+"$3"} >"$work/window$1.out" 2>&1) &
  window_pid[$1]=$!
  wait_for "$work/rec$1" ready 60
}

# stop_window N: until its window is gone.
stop_window() {
  touch "$work/stop$1"
  wait "${window_pid[$1]}" || fail "window $1 ended badly: $(cat "$work/window$1.out")"
}

mkdir -p "$work/relay"
cp "$relay" "$dll" "$work/relay/"
cp "$(dirname "${BASH_SOURCE[0]}")/../squawkrelay.xml" "$work/relay/SQUAWKRELAY.XML"

start_window 1 UIPCMAIN
boards=(--no-boards)
[ -n "$xpndr" ] && boards=(--board transponder:00003305)
cockpit_start "$sim" "${boards[@]}" || fail "the simulator did not start"
say() { echo "$1" >&"$COCKPIT_CONSOLE_FD"; }

(cd "$work/relay" && wine ./SQUAWKRELAY.exe) &
relay_pid=$!
wait_for "$COCKPIT_DIR/sim.log" "SQUAWKRELAY: SimConnect_SetNotificationGroupPriority(0, 1)" 60
if [ -n "$xpndr" ]; then
  # The native transponder program: under wine the Windows HID services cannot reach the
  # virtual panels zrx-sim hosts.
  (export HOME="$work/xpndr-home" XDG_CONFIG_HOME="$work/xpndr-home/.config" \
          XDG_RUNTIME_DIR="$work/xpndr-run"
   mkdir -p "$XDG_CONFIG_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR" && exec "$xpndr") &
  xpndr_pid=$!
  wait_for "$COCKPIT_DIR/sim.log" 'ZRX-XPNDR: SimConnect_MapClientEventToSimEvent' 60
fi
say "event SimStart"

# mode N / ident 0|1: the panel's selector or key, or the event raised in the simulator.
mode() {
  if [ -n "$xpndr" ]; then
    say "press 00003305 $((16 + $1))"
    say "wait call ZRX-XPNDR: SimConnect_TransmitClientEvent(0, 7, $1, 1, 16)"
    say "release 00003305 $((16 + $1))"
  else
    say "raise ZRX-XPNDR.Mode $1"
  fi
}
ident() {
  if [ -n "$xpndr" ]; then
    say "$([ "$1" = 1 ] && echo press || echo release) 00003305 12"
    say "wait call ZRX-XPNDR: SimConnect_TransmitClientEvent(0, 10, $1, 1, 16)"
  else
    say "raise ZRX-XPNDR.Ident $1"
  fi
}

# 1. FSUIPC's own window.
first_report=""
if [ -n "$xpndr" ]; then
  # The code digits only: the lighting digits stay dark when the lighting data came first.
  say 'wait display 00003305 1 4 "1200"'
  say "echo transponder panel taken"
  wait_for "$COCKPIT_DIR/sim.log" "transponder panel taken" 60
  # Taking the panel, the transponder reports the IDENT key released.
  wait_for "$work/rec1" "FSUIPC 0x7B93 ← 00 (1 byte)"
  first_report=$'\nFSUIPC 0x7B93 ← 00 (1 byte)'
fi
mode 3
wait_for "$work/rec1" "FSUIPC 0x0354 ← 00 12 (2 bytes)"
ident 1
wait_for "$work/rec1" "FSUIPC 0x7B93 ← 01 (1 byte)"
ident 0
wait_count "$work/rec1" "FSUIPC 0x7B93 ← 00 (1 byte)" "$([ -n "$xpndr" ] && echo 2 || echo 1)"
writes="$(grep -o 'FSUIPC .*' "$work/rec1")"
expected="FSUIPC 0x330A ← EC 03 (2 bytes), read-only: kept$first_report
FSUIPC 0x0B46 ← 01 (1 byte)
FSUIPC 0x0354 ← 00 12 (2 bytes)
FSUIPC 0x7B93 ← 01 (1 byte)
FSUIPC 0x7B93 ← 00 (1 byte)"
[ "$writes" = "$expected" ] || fail "writes: $writes"
first="$(grep -m1 'FSUIPC 0x0B46' "$work/rec1" | cut -d' ' -f1)"
second="$(grep -m1 'FSUIPC 0x0354' "$work/rec1" | cut -d' ' -f1)"
gap=$((second - first))
[ "$gap" -ge 500 ] || fail "the second write came $gap ms after the first"
echo "pause measured at the FSUIPC window: $gap ms"

# 2. The window goes; WideClient's comes, first too old, then as it should be.
stop_window 1
ident 1
wait_for "$COCKPIT_DIR/sim.log" "Error communicating with FSUIPC: Cannot link to FSUIPC or WideClient"
start_window 2 FS98MAIN 0x19980004
ident 0
wait_for "$COCKPIT_DIR/sim.log" "Maybe running on WideClient, but FS not running on Server, or wrong FSUIPC"
stop_window 2
start_window 3 FS98MAIN
ident 1
wait_for "$work/rec3" "FSUIPC 0x7B93 ← 01 (1 byte)"

cockpit_stop
sim_rc=$?
wait "$relay_pid"
rc=$?
relay_pid=""
[ "$rc" -eq 0 ] || fail "SQUAWKRELAY ended with $rc"
[ "$sim_rc" -eq 0 ] || fail "the simulator ended with $sim_rc"
grep -qF 'SQUAWKRELAY: SimConnect_Close()' "$COCKPIT_DIR/sim.log" || fail "no Close recorded"
echo "2 passed, 0 failed"
