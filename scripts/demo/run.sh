#!/usr/bin/env bash
# The virtual cockpit: the real ZRX-RADIO against zrx-sim with two virtual radio panels,
# in a throw-away home folder.
#   run.sh BUILD-FOLDER            plays the short flight (scripts/demo/flight.sim); exit 0
#                                  when the flight went as it should
#   run.sh BUILD-FOLDER --interactive
#                                  the keyboard works the panels; x ends it
set -uo pipefail
build="$1"
mode="${2:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
sim="$build/cockpit/zrx-sim"
radio="$build/radio/ZRX-RADIO"
for program in "$sim" "$radio"; do
  [ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 2; }
done

home="$(mktemp -d "${TMPDIR:-/tmp}/zrx-demo.XXXXXX")"
radio_pid=""
finish() {
  [ -n "$radio_pid" ] && kill "$radio_pid" 2>/dev/null
  rm -rf "$home"
}
trap finish EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
unset APPDATA PROGRAMDATA ZRX_SIM_ADDRESS ZRX_HID_ADDRESS
# A session of its own, so a ZRX-RADIO running elsewhere on this machine does not count as
# this one's first instance.
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
modules="$XDG_CONFIG_HOME/Korbane Limited/FSX Modules"
mkdir -p "$modules"
# Panel 00000A10 was set up as COM1 (type 0) on an earlier flight; 00000A11 is new.
printf '[Config]\r\n00000A10=0\r\n' >"$modules/ZRX-RADIO.INI"

ready="$home/ready.env"
# ZRX-RADIO starts once the simulator listens, as the simulator starts it from its launch list.
(
  for _ in $(seq 400); do
    [ -f "$ready" ] && break
    sleep 0.05
  done
  set -a
  source "$ready"
  set +a
  exec "$radio"
) >"$home/radio.out" 2>&1 &
radio_pid=$!

boards=(--board radio:00000A10 --board radio:00000A11)
if [ "$mode" = "--interactive" ]; then
  "$sim" --keys --ready-file "$ready" --log "$home/sim.log" "${boards[@]}" \
    --script "$here/interactive.sim"
else
  "$sim" --view --no-console --ready-file "$ready" --log "$home/sim.log" "${boards[@]}" \
    --script "$here/flight.sim"
fi
sim_rc=$?

# ZRX-RADIO ends on the simulator's quit.
radio_rc=""
for _ in $(seq 100); do
  if ! kill -0 "$radio_pid" 2>/dev/null; then
    wait "$radio_pid"
    radio_rc=$?
    break
  fi
  sleep 0.1
done
radio_pid_left="$radio_pid"
radio_pid=""
if [ -z "$radio_rc" ]; then
  kill "$radio_pid_left" 2>/dev/null
  echo "demo: ZRX-RADIO did not end after the simulator quit" >&2
  exit 1
fi
echo
echo "ZRX-RADIO ended with exit code $radio_rc; its settings now read:"
tr -d '\r' <"$modules/ZRX-RADIO.INI" | grep -v '^$' | sed 's/^/    /'
echo
if [ "$sim_rc" -ne 0 ] || [ "$radio_rc" -ne 0 ]; then
  echo "demo: the flight did not go as it should (simulator $sim_rc, ZRX-RADIO $radio_rc)" >&2
  echo "--- the simulator's record (last 40 lines)" >&2
  tail -n 40 "$home/sim.log" >&2
  echo "--- ZRX-RADIO's output" >&2
  cat "$home/radio.out" >&2
  exit 1
fi
