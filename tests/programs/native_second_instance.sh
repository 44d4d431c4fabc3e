#!/usr/bin/env bash
# Two real processes of one module with the real named mutex: while the first waits for a
# simulator (none is reachable here), a second ends at once with 1 and writes nothing.
# native_second_instance.sh PROGRAM MODULE-NAME
set -u
exe="$1"
name="$2"
root="$(mktemp -d "${TMPDIR:-/tmp}/zrx-instance.XXXXXX")"
first=""
cleanup() {
  if [ -n "$first" ]; then
    kill "$first" 2>/dev/null
    wait "$first" 2>/dev/null
  fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Every per-user folder inside this test's own folder.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/cockpit.sh"
sandbox_home "$root"

"$exe" &
first=$!
# The settings file is written only once the guard is held.
settings=""
for _ in $(seq 1 300); do
  settings="$(find "$root" -name "$name.INI" 2>/dev/null | head -n 1)"
  [ -n "$settings" ] && grep -qs "ExitOnConnectError" "$settings" && break
  sleep 0.1
done
[ -n "$settings" ] || fail "the first instance wrote no settings file"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"
before="$(cat "$settings")"

"$exe"
rc=$?
[ "$rc" -eq 1 ] || fail "the second instance ended with $rc"
[ "$(cat "$settings")" = "$before" ] || fail "the second instance changed the settings"
[ -z "$(find "$root" -name "$name.LOG")" ] || fail "a log file appeared"
kill -0 "$first" 2>/dev/null || fail "the first instance is gone"

# Once the first has ended, the module starts again (and waits again).
kill "$first"
wait "$first" 2>/dev/null
first=""
"$exe" &
first=$!
sleep 1
kill -0 "$first" 2>/dev/null || fail "a new instance did not take over after the first ended"
echo "1 passed, 0 failed"
