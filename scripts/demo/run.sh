#!/usr/bin/env bash
# The virtual cockpit: the four real programs (ZRX-RADIO, ZRX-MULTIRADIO, ZRX-XPNDR and
# SQUAWKRELAY) against zrx-sim with two radio panels, a multi radio panel and a transponder
# panel, in a throw-away home folder.
#   run.sh BUILD-FOLDER            plays the short flight (scripts/demo/flight.sim); exit 0
#                                  when the flight went as it should and every program ended
#                                  with 0 after the simulator quit
#   run.sh BUILD-FOLDER --interactive
#                                  the keyboard works the panels; h prints the keys, x ends it
set -uo pipefail
build="$1"
mode="${2:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
sim="$build/cockpit/zrx-sim"
names=(ZRX-RADIO ZRX-MULTIRADIO ZRX-XPNDR SQUAWKRELAY)
declare -A paths=(
  [ZRX-RADIO]="$build/radio/ZRX-RADIO"
  [ZRX-MULTIRADIO]="$build/multiradio/ZRX-MULTIRADIO"
  [ZRX-XPNDR]="$build/transponder/ZRX-XPNDR"
  [SQUAWKRELAY]="$build/bridge/SQUAWKRELAY"
)
for program in "$sim" "${paths[@]}"; do
  [ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 2; }
done

home="$(mktemp -d "${TMPDIR:-/tmp}/zrx-demo.XXXXXX")"
declare -A pids=()
finish() {
  local name
  for name in "${!pids[@]}"; do
    kill "${pids[$name]}" 2>/dev/null
  done
  rm -rf "$home"
}
trap finish EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
unset APPDATA PROGRAMDATA ZRX_SIM_ADDRESS ZRX_HID_ADDRESS ZRX_REGISTRY_FILE
# A session of its own, so a program running elsewhere on this machine does not count as
# this one's first instance.
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
modules="$XDG_CONFIG_HOME/Korbane Limited/FSX Modules"
mkdir -p "$modules"
# Panel 00000A10 was set up as COM1 (type 0) on an earlier flight; 00000A11 is new.
printf '[Config]\r\n00000A10=0\r\n' >"$modules/ZRX-RADIO.INI"

# SQUAWKRELAY reads the configuration next to it: the program's path with XML for its last
# three characters (SQUAWKRELAY.XML next to SQUAWKRELAY.exe; SQUAWKREXML here). The example
# configuration of the user guide; "Example airliner" was chosen on an earlier flight.
mkdir "$home/bin"
cp "${paths[SQUAWKRELAY]}" "$home/bin/SQUAWKRELAY"
paths[SQUAWKRELAY]="$home/bin/SQUAWKRELAY"
cp "$here/../../docs/SQUAWKRELAY.XML" "$home/bin/SQUAWKREXML"
registry="$XDG_CONFIG_HOME/zrx/registry.reg"
mkdir -p "$(dirname "$registry")"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korbane Limited\\SQUAWKRELAY]\n"Config"="Example airliner"\n' \
  >"$registry"

ready="$home/ready.env"
# Each program starts once the simulator listens, as the simulator starts it from its
# launch list.
launch() {
  local name="$1"
  (
    for _ in $(seq 400); do
      [ -f "$ready" ] && break
      sleep 0.05
    done
    [ -f "$ready" ] || { echo "demo: the simulator did not start; $name not started"; exit 2; }
    set -a
    source "$ready"
    set +a
    exec "${paths[$name]}"
  ) >"$home/$name.out" 2>&1 &
  pids[$name]=$!
}
for name in "${names[@]}"; do
  launch "$name"
done

boards=(--board radio:00000A10 --board radio:00000A11 --board multiradio:3318000A
  --board transponder:0000B305)
if [ "$mode" = "--interactive" ]; then
  "$sim" --keys --ready-file "$ready" --log "$home/sim.log" "${boards[@]}" \
    --script "$here/interactive.sim"
else
  "$sim" --view --no-console --ready-file "$ready" --log "$home/sim.log" "${boards[@]}" \
    --script "$here/flight.sim"
fi
sim_rc=$?

# Every program ends on the simulator's quit.
declare -A rcs=()
for _ in $(seq 100); do
  for name in "${!pids[@]}"; do
    if ! kill -0 "${pids[$name]}" 2>/dev/null; then
      wait "${pids[$name]}"
      rcs[$name]=$?
      unset "pids[$name]"
    fi
  done
  [ "${#pids[@]}" -eq 0 ] && break
  sleep 0.1
done
failed=""
echo
for name in "${names[@]}"; do
  if [ -n "${pids[$name]:-}" ]; then
    echo "$name did not end after the simulator quit"
    failed=1
  else
    echo "$name ended with exit code ${rcs[$name]}."
    [ "${rcs[$name]}" -eq 0 ] || failed=1
  fi
done
echo "ZRX-RADIO's settings now read:"
tr -d '\r' <"$modules/ZRX-RADIO.INI" | grep -v '^$' | sed 's/^/    /'
echo
if [ "$sim_rc" -ne 0 ] || [ -n "$failed" ]; then
  echo "demo: the flight did not go as it should (simulator exit code $sim_rc)" >&2
  echo "--- the simulator's record (last 40 lines)" >&2
  tail -n 40 "$home/sim.log" >&2
  for name in "${names[@]}"; do
    if [ -s "$home/$name.out" ]; then
      echo "--- $name's output" >&2
      cat "$home/$name.out" >&2
    fi
  done
  exit 1
fi
