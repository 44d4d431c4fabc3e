#!/usr/bin/env bash
# The real program registers itself into the launch list of a simulator seeded in the
# registry of a wine prefix: wine_register.sh PROGRAM.exe MODULE-NAME
set -u
exe="$1"
name="$2"
source "$(dirname "${BASH_SOURCE[0]}")/wine_common.sh"

wine reg add 'HKCU\Software\Microsoft\Microsoft Games\Flight Simulator\10.0' \
  /v AppPath /t REG_SZ /d 'C:\FSX\' /f >/dev/null 2>&1 || fail "could not seed the registry"

wine "$exe" /RegisterFSx
rc=$?
[ "$rc" -eq 0 ] || fail "/RegisterFSx ended with $rc"
list="$(appdata_dir)/Microsoft/FSX/EXE.XML"
[ -f "$list" ] || fail "no launch list at $list"
grep -q "<Name>$name</Name>" "$list" || fail "no entry for $name in $(cat "$list")"
grep -qi "<Path>[^<]*\\\\$(basename "$exe")</Path>" "$list" || fail "entry without the program's path: $(cat "$list")"

wine "$exe" /UnregisterFSx
rc=$?
[ "$rc" -eq 0 ] || fail "/UnregisterFSx ended with $rc"
grep -q "<Name>$name</Name>" "$list" && fail "entry still there after /UnregisterFSx"
# Neither run takes the guard or writes settings.
[ ! -e "$(appdata_dir)/Korbane Limited" ] || fail "a registration run touched the module folder"
echo "1 passed, 0 failed"
