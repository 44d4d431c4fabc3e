# Shared by the wine end-to-end tests: the native stand-in simulator in the background, for
# Windows programs that reach it through the stand-in SimConnect.dll. Sourced, not run, with
# "$sim" naming zrx-sim; it sources the wine prefix helpers too.
if [ ! -x "$sim" ]; then
  echo "no native zrx-sim at $sim: build the native preset first" >&2
  exit 125
fi
source "$(dirname "${BASH_SOURCE[0]}")/../../programs/wine_common.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/zrx-wine-cockpit.XXXXXX")"
sim_pid=""
finish() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  rm -rf "$work"
  cleanup
}
trap finish EXIT

# start_sim SCRIPT: the simulator in the background with that script; sets ZRX_SIM_ADDRESS.
start_sim() {
  rm -f "$work/ready.env" "$work/sim.log"
  printf '%s\n' "$1" >"$work/scenario.sim"
  "$sim" --no-boards --no-console --script "$work/scenario.sim" --log "$work/sim.log" \
    --ready-file "$work/ready.env" &
  sim_pid=$!
  for _ in $(seq 200); do
    [ -f "$work/ready.env" ] && break
    sleep 0.05
  done
  [ -f "$work/ready.env" ] || fail "the simulator did not start"
  set -a
  source "$work/ready.env"
  set +a
}

# stop_sim: waits for the simulator to end by its script and checks its exit code.
stop_sim() {
  wait "$sim_pid"
  local rc=$?
  sim_pid=""
  [ "$rc" -eq 0 ] || fail "the simulator ended with $rc: $(cat "$work/sim.log")"
}
