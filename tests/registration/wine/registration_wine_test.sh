#!/usr/bin/env bash
# Registration on Windows against real services: a fresh wine prefix (copied from the prepared
# template, as scripts/wine-run.sh does) seeded with simulator registry keys, and the check
# program run in that same prefix.
# Usage: registration_wine_test.sh <registration_wine_check.exe> <source folder>
set -u
exe="$1"
source_dir="$2"
template="${ZRX_WINE_TEMPLATE:-$source_dir/build/wine-template}"
if [ ! -f "$template/system.reg" ]; then
  echo "registration_wine_test: no prepared prefix at $template; run scripts/setup.sh" >&2
  exit 1
fi
prefix="$(mktemp -d "${TMPDIR:-/tmp}/zrx-wine.XXXXXX")"
cp -a "$template/." "$prefix/"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

seed() {
  wine reg add "$@" /f >/dev/null 2>&1 || { echo "registration_wine_test: reg add $* failed" >&2; exit 1; }
}
seed 'HKCU\Software\Microsoft\Microsoft Games\Flight Simulator\10.0' /v AppPath /t REG_SZ /d 'C:\FSX'
seed 'HKCU\Software\Lockheed Martin\Prepar3D v4' /v Installed /t REG_DWORD /d 1
seed 'HKLM\Software\Lockheed Martin\Prepar3D v4' /v SetupPath /t REG_SZ /d 'C:\P3D' /reg:64
seed 'HKCU\Software\Microsoft\Microsoft ESP\1.0' /v AppPath /t REG_DWORD /d 5

wine "$exe" 'C:\Users\Zoë\Flight\ZRX-RADIO.exe'
