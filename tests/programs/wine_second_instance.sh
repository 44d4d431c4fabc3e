#!/usr/bin/env bash
# Two real processes of one module: while the first waits for a simulator, the second ends
# at once with 1 and writes nothing: wine_second_instance.sh PROGRAM.exe MODULE-NAME
set -u
exe="$1"
name="$2"
source "$(dirname "${BASH_SOURCE[0]}")/wine_common.sh"

folder="$(module_settings "$name" $'[Misc]\r\nDebug=1\r\n[Config]\r\nExitOnConnectError=0\r\n')"
log="$folder/$name.LOG"
wine "$exe" &
first=$!
for _ in $(seq 1 600); do
  grep -qs "Opening SimConnect" "$log" && break
  sleep 0.1
done
grep -qs "Opening SimConnect" "$log" || fail "the first instance did not start"
before="$(cat "$log")"

wine "$exe"
rc=$?
[ "$rc" -eq 1 ] || fail "the second instance ended with $rc"
[ "$(cat "$log")" = "$before" ] || fail "the second instance wrote to the log"
kill -0 "$first" 2>/dev/null || fail "the first instance is gone"
echo "1 passed, 0 failed"
