#!/usr/bin/env bash
# The real native SQUAWKRELAY against zrx-sim playing the simulator and FSUIPC:
#   native_bridge.sh ZRX-SIM SQUAWKRELAY [ZRX-XPNDR]
# Without ZRX-XPNDR the transponder's custom events are raised in the simulator; TARA writes
# its two offsets at least 500 ms apart, IDENT press and release follow, and FSUIPC's
# failures reach the simulator's text line. With it, the real transponder program and a
# virtual transponder panel raise them: the TARA position of the mode selector and the
# IDENT key end as the configured bytes at the configured offsets, in order, with the pause.
set -u
sim="$1"
bridge="$2"
xpndr="${3:-}"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cockpit.sh"
cockpit_sandbox
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

export ZRX_REGISTRY_FILE="$work/registry.reg"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korbane Limited\\SQUAWKRELAY]\n"Config"="Baron"\n' \
  >"$ZRX_REGISTRY_FILE"

# The program's path with "XML" for its last three characters: SQUAWKREXML here.
mkdir -p "$work/bin"
cp "$bridge" "$work/bin/SQUAWKRELAY"
cp "$(dirname "${BASH_SOURCE[0]}")/squawkrelay.xml" "$work/bin/SQUAWKREXML"

if [ -z "$xpndr" ]; then
  cat >"$work/scenario.sim" <<'SIM'
wait call SQUAWKRELAY: SimConnect_SetNotificationGroupPriority(0, 1)
event SimStart
raise ZRX-XPNDR.Mode 3
wait fsuipc 0x0354
raise ZRX-XPNDR.Ident 1
wait fsuipc 0x7B93 ← 01
raise ZRX-XPNDR.Ident 0
wait fsuipc 0x7B93 ← 00
fsuipc timeout
raise ZRX-XPNDR.Ident 1
wait call Error communicating with FSUIPC: IPC timed out all retries
fsuipc on
fsuipc version 0x19980004
raise ZRX-XPNDR.Ident 1
wait call Incorrect version of FSUIPC, or not FSUIPC
fsuipc wideclient
raise ZRX-XPNDR.Ident 1
wait call Maybe running on WideClient, but FS not running on Server, or wrong FSUIPC
fsuipc off
raise ZRX-XPNDR.Ident 1
wait call Cannot link to FSUIPC or WideClient
quit
SIM
  boards=(--no-boards)
  first_report=""
  handshakes=2
else
  # Switch 19 is the mode selector's TARA position, 12 the IDENT key.
  cat >"$work/scenario.sim" <<'SIM'
wait client ZRX-XPNDR
wait call SQUAWKRELAY: SimConnect_SetNotificationGroupPriority(0, 1)
event SimStart
wait display 0000B305 1 4 "1200"
press 0000B305 19
wait call ZRX-XPNDR: SimConnect_TransmitClientEvent(0, 7, 3, 1, 16)
release 0000B305 19
wait fsuipc 0x0354
press 0000B305 12
wait fsuipc 0x7B93 ← 01
release 0000B305 12
wait fsuipc 0x7B93 ← 00
quit
SIM
  # The code digits only: when the lighting data came before the panel was taken, its
  # lighting digits stay dark until the next report, as on a real panel.
  boards=(--board transponder:0000B305)
  # Taking the panel, the transponder reports the IDENT key released.
  first_report=$'\nfsuipc: FSUIPC 0x7B93 ← 00 (1 byte)'
  handshakes=0
  printf '[Misc]\nDebug=1\n[Config]\nExitOnConnectError=1\n' >"$modules/ZRX-XPNDR.INI"
fi
cockpit_start "$sim" "${boards[@]}" --no-console --script "$work/scenario.sim" \
  --trace "$work/trace.txt" || fail "the simulator did not start"

xpndr_pid=""
if [ -n "$xpndr" ]; then
  timeout 90 "$xpndr" &
  xpndr_pid=$!
fi
timeout 90 "$work/bin/SQUAWKRELAY"
rc=$?
cockpit_wait
sim_rc=$?
log="$COCKPIT_DIR/sim.log"
[ "$rc" -eq 0 ] || fail "SQUAWKRELAY ended with $rc: $(cat "$log")"
[ "$sim_rc" -eq 0 ] || fail "the simulator ended with $sim_rc: $(cat "$log")"
if [ -n "$xpndr_pid" ]; then
  wait "$xpndr_pid"
  xpndr_rc=$?
  [ "$xpndr_rc" -eq 0 ] || fail "ZRX-XPNDR ended with $xpndr_rc"
fi

# The writes in order, the handshake's client kit version kept out of the version word;
# after the time-out closed the link, each later event opens it again.
writes="$(grep -o 'fsuipc: FSUIPC .*' "$log")"
expected="fsuipc: FSUIPC 0x330A ← EC 03 (2 bytes), read-only: kept$first_report
fsuipc: FSUIPC 0x0B46 ← 01 (1 byte)
fsuipc: FSUIPC 0x0354 ← 00 12 (2 bytes)
fsuipc: FSUIPC 0x7B93 ← 01 (1 byte)
fsuipc: FSUIPC 0x7B93 ← 00 (1 byte)"
for _ in $(seq "$handshakes"); do
  expected+=$'\nfsuipc: FSUIPC 0x330A ← EC 03 (2 bytes), read-only: kept'
done
[ "$writes" = "$expected" ] || fail "writes: $writes"

# The pause, measured where FSUIPC takes the writes.
first="$(grep -m1 'fsuipc: FSUIPC 0x0B46' "$work/trace.txt" | cut -d' ' -f1)"
second="$(grep -m1 'fsuipc: FSUIPC 0x0354' "$work/trace.txt" | cut -d' ' -f1)"
[ -n "$first" ] && [ -n "$second" ] || fail "no writes in the trace"
gap_ms=$(((second - first) / 1000000))
[ "$gap_ms" -ge 500 ] || fail "the second write came $gap_ms ms after the first"
echo "pause measured at FSUIPC: $gap_ms ms"
echo "1 passed, 0 failed"
