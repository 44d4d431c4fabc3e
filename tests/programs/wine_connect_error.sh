#!/usr/bin/env bash
# With ExitOnConnectError = 1 and no simulator client library, the real program gives up
# after one attempt, logs why and ends with 0, and its log shows the version it was built with:
# wine_connect_error.sh PROGRAM.exe MODULE-NAME VERSION
set -u
exe="$1"
name="$2"
version="$3"
version_pattern="${version//./\\.}"
source "$(dirname "${BASH_SOURCE[0]}")/wine_common.sh"

folder="$(module_settings "$name" $'[Misc]\r\nDebug=1\r\n[Config]\r\nExitOnConnectError=1\r\n')"
wine "$exe"
rc=$?
[ "$rc" -eq 0 ] || fail "ended with $rc"
log="$folder/$name.LOG"
[ -f "$log" ] || fail "no log file"
grep -q "\[ *$name\] Opening SimConnect" "$log" || fail "no 'Opening SimConnect' line: $(cat "$log")"
grep -q "\[ *$name\] Unable to open a connection to Flight Simulator via the SimConnect interface (0x[0-9A-F]\{8\})\." "$log" \
  || fail "no failure line: $(cat "$log")"
grep -q "\[ *$name\] Exiting process" "$log" || fail "no 'Exiting process' line"
grep -q "\[ *Disclosure\] \* File Version: $version_pattern" "$log" || fail "header without the version resource's text"
grep -q "\[ *$name\] Version: $version_pattern" "$log" || fail "no 'Version: $version' line"
echo "1 passed, 0 failed"
