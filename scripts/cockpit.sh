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

# A home of the script's own for the programs: their settings and logs, and named objects of
# their own, so that a module another test runs does not hold its mutex. Sets `work` (removed
# with the cockpit when the script ends) and `modules` (the module folder).
cockpit_sandbox() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/zrx-native.XXXXXX")"
  trap 'cockpit_clean; rm -rf "$work"' EXIT
  export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  unset APPDATA PROGRAMDATA
  modules="$XDG_CONFIG_HOME/Korbane Limited/FSX Modules"
  mkdir -p "$modules"
}

cockpit_start() {
  local program="$1"
  shift
  COCKPIT_DIR="$(mktemp -d "${TMPDIR:-/tmp}/zrx-cockpit.XXXXXX")"
  mkfifo "$COCKPIT_DIR/console"
  # Held open for writing here, so the console stays open between commands.
  exec {COCKPIT_CONSOLE_FD}<>"$COCKPIT_DIR/console"
  "$program" --log "$COCKPIT_DIR/sim.log" --ready-file "$COCKPIT_DIR/ready.env" "$@" \
    <"$COCKPIT_DIR/console" &
  COCKPIT_PID=$!
  local tries
  for tries in $(seq 200); do
    [ -f "$COCKPIT_DIR/ready.env" ] && break
    kill -0 "$COCKPIT_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -f "$COCKPIT_DIR/ready.env" ]; then
    echo "cockpit: zrx-sim did not start: $(cat "$COCKPIT_DIR/sim.log" 2>/dev/null)" >&2
    return 1
  fi
  set -a
  source "$COCKPIT_DIR/ready.env"
  set +a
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
