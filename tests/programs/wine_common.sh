# Shared by the wine program tests: a prefix of the test's own, copied from the prepared
# template, and helpers to reach its per-user folders. Sourced, not run.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
template="${ZRX_WINE_TEMPLATE:-$here/build/wine-template}"
if [ ! -f "$template/system.reg" ]; then
  echo "no prepared wine prefix at $template; run scripts/setup.sh" >&2
  exit 125
fi
prefix="$(mktemp -d "${TMPDIR:-/tmp}/zrx-wine-test.XXXXXX")"
cp -a "$template/." "$prefix/"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The prefix's roaming application-data folder, as a Unix path.
appdata_dir() {
  local d
  d="$(find "$prefix/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' ! -path '*/Public/*' | head -n 1)"
  [ -n "$d" ] || fail "no AppData/Roaming folder in the prefix"
  echo "$d"
}

# The module folder with a settings file: module_settings NAME TEXT
module_settings() {
  local folder
  folder="$(appdata_dir)/Korbane Limited/FSX Modules"
  mkdir -p "$folder"
  printf '%s' "$2" >"$folder/$1.INI"
  echo "$folder"
}
