# Starting and stopping zrx-sim from a shell script. Sourced, not run:
#   source scripts/cockpit.sh
#   cockpit_start ZRX-SIM [zrx-sim options...]   # in the background; exports ZRX_SIM_ADDRESS,
#                                                # ZRX_HID_ADDRESS, COCKPIT_PID, COCKPIT_DIR
#   ... run the programs ...
#   cockpit_wait                                 # until it ends by itself (a script's quit)
#   cockpit_stop                                 # or: quit it now
# Its record is "$COCKPIT_DIR/sim.log"; with no --script it reads commands from
# "$COCKPIT_DIR/console" (a named pipe): echo 'event SimStart' >"$COCKPIT_DIR/console".
#   cockpit_sandbox                              # a home of the script's own for the programs
# Smaller pieces, for scripts that keep their own folders: sandbox_home DIR (the per-user
# folders inside DIR), zrx_sim_start ZRX-SIM LOG [options...] (zrx-sim in the background, sets
# `sim_pid`), ends_within PID SECONDS.

# A home of the script's own for the programs: their settings and logs, and named objects of
# their own, so that a module another test runs does not hold its mutex. Sets `work` (removed
# with the cockpit when the script ends) and `modules` (the module folder).
cockpit_sandbox() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/zrx-native.XXXXXX")"
  trap 'cockpit_clean; rm -rf "$work"' EXIT
  sandbox_home "$work"
}

# sandbox_home DIR: every per-user folder of the programs (settings, logs, launch lists,
# registry, named objects) inside DIR. Sets `modules` (the module folder, created).
sandbox_home() {
  export HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share"
  export XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  unset APPDATA PROGRAMDATA ZRX_REGISTRY_FILE
  modules="$XDG_CONFIG_HOME/Korbane Limited/FSX Modules"
  mkdir -p "$modules"
}

# zrx_sim_start ZRX-SIM LOG [zrx-sim options...]: zrx-sim in the background with its record in
# LOG; once it listens, exports ZRX_SIM_ADDRESS and ZRX_HID_ADDRESS and sets `sim_pid`.
# Fails (with zrx-sim's record on stderr) when it does not start.
zrx_sim_start() {
  local program="$1" log="$2"
  shift 2
  local ready="$log.ready"
  rm -f "$ready"
  # Standard input as given: a background job would otherwise read nothing.
  "$program" --log "$log" --ready-file "$ready" "$@" <&0 &
  sim_pid=$!
  local tries
  for tries in $(seq 600); do
    [ -f "$ready" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -f "$ready" ]; then
    echo "zrx-sim did not start: $(cat "$log" 2>/dev/null)" >&2
    return 1
  fi
  set -a
  source "$ready"
  set +a
}

# ends_within PID SECONDS: whether the process has ended by then.
ends_within() {
  local tries
  for tries in $(seq $(($2 * 20))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  ! kill -0 "$1" 2>/dev/null
}

cockpit_start() {
  local program="$1"
  shift
  COCKPIT_DIR="$(mktemp -d "${TMPDIR:-/tmp}/zrx-cockpit.XXXXXX")"
  mkfifo "$COCKPIT_DIR/console"
  # Held open for writing here, so the console stays open between commands.
  exec {COCKPIT_CONSOLE_FD}<>"$COCKPIT_DIR/console"
  if ! zrx_sim_start "$program" "$COCKPIT_DIR/sim.log" "$@" <"$COCKPIT_DIR/console"; then
    echo "cockpit: zrx-sim did not start" >&2
    return 1
  fi
  COCKPIT_PID=$sim_pid
  export COCKPIT_PID COCKPIT_DIR
}

# The exit code of zrx-sim once it has ended.
cockpit_wait() {
  [ -n "${COCKPIT_PID:-}" ] || return 0
  wait "$COCKPIT_PID"
  local rc=$?
  COCKPIT_PID=""
  exec {COCKPIT_CONSOLE_FD}>&-
  return $rc
}

cockpit_stop() {
  [ -n "${COCKPIT_PID:-}" ] || return 0
  echo quit >&"$COCKPIT_CONSOLE_FD"
  cockpit_wait
}

# Removes the folder (after cockpit_wait or cockpit_stop).
cockpit_clean() {
  [ -n "${COCKPIT_PID:-}" ] && kill "$COCKPIT_PID" 2>/dev/null
  [ -n "${COCKPIT_DIR:-}" ] && rm -rf "$COCKPIT_DIR"
  COCKPIT_DIR=""
}
