#!/usr/bin/env bash
# Runs a Windows program under wine64 in a prefix of its own, copied from the prepared
# template, and returns the program's exit code. Used as the Windows preset's test emulator.
# ZRX_WINEPREFIX_KEEP=1 keeps the prefix (its path is printed) for a look afterwards.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
template="${ZRX_WINE_TEMPLATE:-$here/build/wine-template}"
if [ ! -f "$template/system.reg" ]; then
  echo "wine-run: no prepared prefix at $template; run scripts/setup.sh" >&2
  exit 125
fi
prefix="$(mktemp -d "${TMPDIR:-/tmp}/zrx-wine.XXXXXX")"
cp -a "$template/." "$prefix/"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine "$@"
rc=$?
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
if [ "${ZRX_WINEPREFIX_KEEP:-0}" = 1 ]; then
  echo "wine-run: prefix kept at $prefix" >&2
else
  rm -rf "$prefix"
fi
exit $rc
