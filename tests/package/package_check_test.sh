#!/usr/bin/env bash
# The package check refuses what a user must not get: doctored copies of a good package, each
# with one fault, must fail the check with the message that names it.
#   package_check_test.sh ZIP VERSION XML-CHECK DEBUG-EXE X64-EXE
# DEBUG-EXE is a 32-bit debug build of a program, X64-EXE a 64-bit one (no manifest).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ $# -eq 5 ] || { echo "usage: package_check_test.sh ZIP VERSION XML-CHECK DEBUG-EXE X64-EXE" >&2; exit 2; }
good="$1" version="$2" xml_check="$3" debug_exe="$4" x64_exe="$5"
for file in "$good" "$xml_check" "$debug_exe" "$x64_exe"; do
  [ -f "$file" ] || { echo "FAIL: $file is not there" >&2; exit 1; }
done
tmp="$(mktemp -d "${TMPDIR:-/tmp}/zrx-package-test.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
failed=0
check() { bash "$here/scripts/package-check.sh" "$1" --version "$2" --xml-check "$xml_check" 2>&1; }

if ! out=$(check "$good" "$version"); then
  echo "FAIL: the good package is refused:"; echo "$out"; exit 1
fi

# A copy of the good package under NAME (default: its own name) in a folder of its own.
copy() {
  local dir="$tmp/$RANDOM$RANDOM"
  mkdir -p "$dir/put"
  cp "$good" "$dir/${1:-ZRX-panels-$version-win32.zip}"
  echo "$dir/${1:-ZRX-panels-$version-win32.zip}"
}
# Puts FILE into the zip under the name NAME, replacing an entry of that name.
put() {
  local zip="$1" file="$2" name="$3" dir
  dir="$(dirname "$zip")/put"
  cp "$file" "$dir/$name"
  (cd "$dir" && zip -q -X "$zip" "$name")
}
expect() {
  local what="$1" zip="$2" checked_version="$3" message="$4" out
  if out=$(check "$zip" "$checked_version"); then
    echo "FAIL: $what: the check passes"; failed=1
  elif ! grep -qF -- "$message" <<<"$out"; then
    echo "FAIL: $what: the refusal does not say '$message':"; echo "$out"; failed=1
  else
    echo "ok: $what: $(grep -F -m1 -- "$message" <<<"$out")"
  fi
}

unzip -q "$good" -d "$tmp/good"

zip=$(copy "ZRX-panels-0.9.0.0-win32.zip")
expect "another version in the name" "$zip" "$version" "not ZRX-panels-$version-win32.zip"

zip=$(copy "ZRX-panels-9.9.9.9-win32.zip")
expect "programs of another version" "$zip" 9.9.9.9 "ZRX-RADIO.exe: FILEVERSION"

zip=$(copy); zip -q -d "$zip" SQUAWKRELAY.exe
expect "a program left out" "$zip" "$version" "SQUAWKRELAY.exe is missing"

zip=$(copy); echo "notes" >"$tmp/README.txt"; put "$zip" "$tmp/README.txt" README.txt
expect "a file too many" "$zip" "$version" "README.txt does not belong in the package"

zip=$(copy); head -c 300 "$tmp/good/SQUAWKRELAY.XML" >"$tmp/cut.xml"; put "$zip" "$tmp/cut.xml" SQUAWKRELAY.XML
expect "a configuration that does not parse" "$zip" "$version" "SQUAWKRELAY.XML: SQUAWKRELAY.XML: does not parse"

zip=$(copy)
perl -0pe 's/\s*<function name="IDENTRELEASED">.*?<\/function>//s' "$tmp/good/SQUAWKRELAY.XML" >"$tmp/no-release.xml"
put "$zip" "$tmp/no-release.xml" SQUAWKRELAY.XML
expect "a configuration without one of the functions" "$zip" "$version" "no configuration has the function IDENTRELEASED"

zip=$(copy); put "$zip" "$tmp/good/ZRX-RADIO.exe" ZRX-XPNDR.exe
expect "a program under another's name" "$zip" "$version" "ZRX-XPNDR.exe: its version resource names ZRX-RADIO.exe"

zip=$(copy); put "$zip" "$debug_exe" ZRX-RADIO.exe
expect "a debug build" "$zip" "$version" "ZRX-RADIO.exe carries debug information"

zip=$(copy); put "$zip" "$x64_exe" ZRX-MULTIRADIO.exe
expect "a 64-bit build" "$zip" "$version" "ZRX-MULTIRADIO.exe is not a 32-bit Windows program"

zip=$(copy); i686-w64-mingw32-objcopy --remove-section .rsrc "$tmp/good/ZRX-XPNDR.exe" "$tmp/bare.exe"
put "$zip" "$tmp/bare.exe" ZRX-XPNDR.exe
expect "a program without resources" "$zip" "$version" "ZRX-XPNDR.exe has no version resource and no SimConnect manifest"

zip=$(copy); tr -d '\r' <"$tmp/good/USER-GUIDE.TXT" >"$tmp/lf.txt"; put "$zip" "$tmp/lf.txt" USER-GUIDE.TXT
expect "a guide with Linux line ends" "$zip" "$version" "USER-GUIDE.TXT has lines without a carriage return"

exit $failed
