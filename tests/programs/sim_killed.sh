#!/usr/bin/env bash
# The simulator dies without its quit message (kill -9): the module ends within 5 s with 0 and
# a log line saying why, gives its single-instance guard back, and the simulator's next start
# of it runs. Natively, or under wine64 with the stand-in SimConnect.dll beside the program:
#   sim_killed.sh ZRX-SIM PROGRAM MODULE-NAME [SimConnect.dll]
set -u
sim="$1"
exe="$2"
name="$3"
dll="${4:-}"
if [ ! -x "$sim" ]; then
  echo "no native zrx-sim at $sim: build the native preset first" >&2
  exit 125
fi
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cockpit.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/zrx-sim-killed.XXXXXX")"
sim_pid=""
module_pid=""
finish() {
  [ -n "$sim_pid" ] && kill -9 "$sim_pid" 2>/dev/null
  [ -n "$module_pid" ] && kill "$module_pid" 2>/dev/null
  rm -rf "$work"
  if declare -F cleanup >/dev/null; then cleanup; fi
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ -n "$dll" ]; then
  source "$(dirname "${BASH_SOURCE[0]}")/wine_common.sh"
  trap finish EXIT
  mkdir -p "$work/bin"
  cp "$exe" "$dll" "$work/bin/"
  folder="$(module_settings "$name" $'[Misc]\r\nDebug=1\r\n')"
  run_module() { (cd "$work/bin" && exec wine "./$(basename "$exe")"); }
else
  trap finish EXIT
  sandbox_home "$work/home"
  folder="$modules"
  printf '[Misc]\nDebug=1\n' >"$folder/$name.INI"
  run_module() { "$exe"; }
fi
log="$folder/$name.LOG"

# start_sim N [SCRIPT]: simulator N in the background (its record in $work/simN.log).
start_sim() {
  local args=(--no-boards --no-console)
  if [ -n "${2:-}" ]; then
    printf '%s\n' "$2" >"$work/scenario$1.sim"
    args+=(--script "$work/scenario$1.sim")
  fi
  zrx_sim_start "$sim" "$work/sim$1.log" "${args[@]}" || fail "simulator $1 did not start"
}

# 1. Connected and polling, then the simulator is killed.
start_sim 1
run_module &
module_pid=$!
for _ in $(seq 1200); do
  grep -qF "Starting to process simulator data" "$log" 2>/dev/null && break
  kill -0 "$module_pid" 2>/dev/null || break
  sleep 0.05
done
grep -qF "Starting to process simulator data" "$log" 2>/dev/null \
  || fail "$name did not connect: $(cat "$log" 2>/dev/null) / $(cat "$work/sim1.log")"
kill -9 "$sim_pid"
wait "$sim_pid" 2>/dev/null
sim_pid=""
ends_within "$module_pid" 5 || fail "$name still runs 5 s after the simulator died"
wait "$module_pid"
rc=$?
module_pid=""
[ "$rc" -eq 0 ] || fail "$name ended with $rc after the simulator died"
grep -q "Connection to the simulator lost (0x8007006D): ending as on quit" "$log" \
  || fail "no lost-connection line: $(cat "$log")"
grep -qF "Exiting process" "$log" || fail "no orderly end: $(cat "$log")"

# 2. The simulator starts again and starts the module: it runs (no second-instance refusal).
start_sim 2 "wait client $name
wait 300
quit"
run_module &
module_pid=$!
ends_within "$module_pid" 120 || fail "the new start of $name did not end on quit"
wait "$module_pid"
rc=$?
module_pid=""
wait "$sim_pid"
sim_rc=$?
sim_pid=""
[ "$rc" -eq 0 ] || fail "the new start of $name ended with $rc"
[ "$sim_rc" -eq 0 ] || fail "simulator 2 ended with $sim_rc: $(cat "$work/sim2.log")"
grep -qF "#1 $name: SimConnect_Open(\"$name\"" "$work/sim2.log" \
  || fail "the new start did not connect: $(cat "$work/sim2.log")"
echo "1 passed, 0 failed"
