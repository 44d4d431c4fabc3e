#!/usr/bin/env bash
# The demo: builds the native programs and runs the real ZRX-RADIO on this machine, in a
# throw-away home folder with two simulated simulator installations: it registers itself in
# their launch lists, starts once with its diagnostic log on (no simulator answers here, so
# it gives up as its settings tell it to), and unregisters again.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
radio="$here/build/native/radio/ZRX-RADIO"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
unset APPDATA PROGRAMDATA
export ZRX_REGISTRY_FILE="$home/registry.reg"
cat > "$ZRX_REGISTRY_FILE" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\10.0]
"AppPath"="C:\\FSX\\"

[HKEY_LOCAL_MACHINE64\SOFTWARE\Lockheed Martin\Prepar3D v4]
"SetupPath"="C:\\P3D\\"
REG

title() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
show_lists() {
  find "$home" -name EXE.XML | sort | while read -r f; do
    echo "--- ${f#"$home"/}"
    cat "$f"; echo
  done
}

title "Simulators installed (in the registry file): FSX and Prepar3D v4"
title "ZRX-RADIO /RegisterFSx"
"$radio" /RegisterFSx
echo "exit code $?"
show_lists

title "ZRX-RADIO started with [Misc] Debug=1 and [Config] ExitOnConnectError=1"
modules="$XDG_CONFIG_HOME/Korbane Limited/FSX Modules"
mkdir -p "$modules"
printf '[Misc]\nDebug=1\n[Config]\nExitOnConnectError=1\n' > "$modules/ZRX-RADIO.INI"
set +e
"$radio"
rc=$?
set -e
echo "exit code $rc"
echo "--- ZRX-RADIO.LOG (header lines left out)"
grep -v 'Disclosure' "$modules/ZRX-RADIO.LOG"
echo "--- ZRX-RADIO.INI"
cat "$modules/ZRX-RADIO.INI"

title "ZRX-RADIO /UnregisterFSx"
"$radio" /UnregisterFSx
echo "exit code $?"
show_lists
