# Shared by the wine end-to-end tests: the native stand-in simulator in the background, for
# Windows programs that reach it through the stand-in SimConnect.dll. Sourced, not run, with
# "$sim" naming zrx-sim; it sources the wine prefix helpers too.
if [ ! -x "$sim" ]; then
  echo "no native zrx-sim at $sim: build the native preset first" >&2
  exit 125
fi
source "$(dirname "${BASH_SOURCE[0]}")/../../programs/wine_common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/cockpit.sh"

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
  printf '%s\n' "$1" >"$work/scenario.sim"
  rm -f "$work/sim.log"
  zrx_sim_start "$sim" "$work/sim.log" --no-boards --no-console --script "$work/scenario.sim" \
    || fail "the simulator did not start"
}

# stop_sim: waits for the simulator to end by its script and checks its exit code.
stop_sim() {
  wait "$sim_pid"
  local rc=$?
  sim_pid=""
  [ "$rc" -eq 0 ] || fail "the simulator ended with $rc: $(cat "$work/sim.log")"
}

# expect_calls CLIENT CALL...: each call stands in the simulator's record of that client.
expect_calls() {
  local client="$1" call
  shift
  for call in "$@"; do
    grep -qF "#1 $client: $call" "$work/sim.log" || fail "no $call recorded: $(cat "$work/sim.log")"
  done
}

# expect_open CLIENT: the client connected, handing SimConnect_Open an event to signal.
expect_open() {
  grep -qE "#1 $1: SimConnect_Open\(\"$1\", 0x0, 0, 0x[1-9a-fA-F][0-9a-fA-F]*, 0\)" "$work/sim.log" \
    || fail "no SimConnect_Open with an event recorded: $(cat "$work/sim.log")"
}

# expect_log LOG LINE...: each line stands in the module's log.
expect_log() {
  local log="$1" line
  shift
  for line in "$@"; do
    grep -qF "] $line" "$log" || fail "no \"$line\" in the log: $(cat "$log")"
  done
}

# run_module NAME FOLDER: runs NAME.exe from "$work/NAME" until the simulator's script ends,
# checks both exit codes and sets `log` to the module's log in FOLDER.
run_module() {
  (cd "$work/$1" && wine "./$1.exe")
  local rc=$?
  stop_sim
  [ "$rc" -eq 0 ] || fail "$1 ended with $rc"
  log="$2/$1.LOG"
  [ -f "$log" ] || fail "no $1 log"
}
