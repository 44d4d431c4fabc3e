#!/usr/bin/env bash
# Reads a release package back and checks what a user would get from it:
#   bash scripts/package-check.sh ZIP --version VERSION --xml-check TOOL
# VERSION is the project version (cmake/Version.cmake), TOOL the native relay_config_check.
# The zip must be called ZRX-panels-VERSION-win32.zip and hold exactly the four programs,
# SQUAWKRELAY.XML and USER-GUIDE.TXT. Each program must be a 32-bit Windows GUI program,
# stripped of debug information, needing no compiler DLLs, with a version resource of VERSION
# under its own name and the SimConnect manifest; the example configuration must pass TOOL
# with every function used. Lists every fault it finds; exit 0 only when there is none.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() { echo "usage: bash scripts/package-check.sh ZIP --version VERSION --xml-check TOOL" >&2; exit 2; }
zip="" version="" xml_check=""
while [ $# -gt 0 ]; do
  case "$1" in
    --version) [ $# -ge 2 ] || usage; version="$2"; shift 2 ;;
    --xml-check) [ $# -ge 2 ] || usage; xml_check="$2"; shift 2 ;;
    -*) usage ;;
    *) [ -z "$zip" ] || usage; zip="$1"; shift ;;
  esac
done
[ -n "$zip" ] && [ -n "$version" ] && [ -n "$xml_check" ] || usage
[ -f "$zip" ] || { echo "package check: no file $zip" >&2; exit 1; }
[ -x "$xml_check" ] || { echo "package check: $xml_check is not built" >&2; exit 1; }

programs=(ZRX-RADIO ZRX-MULTIRADIO ZRX-XPNDR SQUAWKRELAY)
expected=("${programs[@]/%/.exe}" SQUAWKRELAY.XML USER-GUIDE.TXT)
objdump=i686-w64-mingw32-objdump
windres=i686-w64-mingw32-windres
faults=0
fault() { echo "package check: $*" >&2; faults=$((faults + 1)); }
ok() { echo "package check: ok: $*"; }

name="$(basename "$zip")"
if [ "$name" = "ZRX-panels-$version-win32.zip" ]; then
  ok "$name carries the version $version"
else
  fault "the package is called $name, not ZRX-panels-$version-win32.zip"
fi
if ! out=$(unzip -tq "$zip" 2>&1); then
  echo "package check: $zip is no sound zip: $out" >&2
  exit 1
fi

# Exactly the expected entries, each once, no folders.
mapfile -t entries < <(unzip -Z1 "$zip")
declare -A seen=()
for entry in "${entries[@]}"; do
  if [ -n "${seen[$entry]:-}" ]; then
    fault "$entry is in the zip twice"
  fi
  seen[$entry]=1
done
for entry in "${expected[@]}"; do
  [ -n "${seen[$entry]:-}" ] || fault "$entry is missing"
done
for entry in "${!seen[@]}"; do
  case " ${expected[*]} " in
    *" $entry "*) ;;
    *) fault "$entry does not belong in the package" ;;
  esac
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/zrx-package-check.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
unzip -q "$zip" -d "$tmp" || { echo "package check: cannot unpack $zip" >&2; exit 1; }

dotted() { local text="${1//,/.}"; echo "${text//[[:space:]]/}"; }

for program in "${programs[@]}"; do
  exe="$tmp/$program.exe"
  [ -f "$exe" ] || continue
  before=$faults
  headers="$($objdump -p "$exe" 2>&1)"
  case "$headers" in
    *"file format pei-i386"*) ;;
    *) fault "$program.exe is not a 32-bit Windows program: $(head -c 200 <<<"$headers")"; continue ;;
  esac
  grep -q "Subsystem.*(Windows GUI)" <<<"$headers" || fault "$program.exe is not a GUI-subsystem program"
  sections="$($objdump -h "$exe" 2>/dev/null | awk '$2 ~ /^\./ { print $2 }')"
  if grep -q '^\.debug' <<<"$sections" || ! grep -q "debugging information removed" <<<"$headers"; then
    fault "$program.exe carries debug information (not a release build)"
  fi
  runtime_dlls="$(awk '/DLL Name:/ { print $3 }' <<<"$headers" | grep -i '^lib' | tr '\n' ' ')"
  [ -z "$runtime_dlls" ] || fault "$program.exe is not linked statically: it needs $runtime_dlls"

  if ! resources="$($windres -i "$exe" -O rc 2>&1)"; then
    fault "$program.exe has no version resource and no SimConnect manifest: $resources"
    continue
  fi
  numbers="$(sed -n 's/^ *FILEVERSION \(.*\)$/\1/p' <<<"$resources")"
  text="$(sed -n 's/^ *VALUE "FileVersion", "\(.*\)"$/\1/p' <<<"$resources")"
  original="$(sed -n 's/^ *VALUE "OriginalFilename", "\(.*\)"$/\1/p' <<<"$resources")"
  if [ -z "$numbers" ] || [ -z "$text" ]; then
    fault "$program.exe has no version resource with a FileVersion"
  else
    # The About text shows the FileVersion text with commas as full stops, without blanks.
    [ "$(dotted "$numbers")" = "$version" ] || fault "$program.exe: FILEVERSION $numbers, not $version"
    [ "$(dotted "$text")" = "$version" ] || fault "$program.exe: its About text would show $(dotted "$text"), not $version"
  fi
  [ "$original" = "$program.exe" ] || fault "$program.exe: its version resource names ${original:-no file}, not $program.exe"
  if ! out=$(cmake -DPROGRAM="$exe" -DWINDRES="$windres" -P "$here/cmake/CheckManifest.cmake" 2>&1); then
    fault "$program.exe: $(grep -v '^CMake Error\|^ *$' <<<"$out" | head -3 | tr -s ' \n' ' ')"
  fi
  grep -q "name=\"\"ZRX.$program\"\" version=\"\"$version\"\"" <<<"$resources" ||
    fault "$program.exe: its manifest does not name ZRX.$program $version"
  [ $faults -eq $before ] && ok "$program.exe: 32-bit release build $version, version resource, SimConnect manifest"
done

if [ -f "$tmp/SQUAWKRELAY.XML" ]; then
  if out=$("$xml_check" "$tmp/SQUAWKRELAY.XML" --every-function 2>&1); then
    ok "SQUAWKRELAY.XML parses: $(sed "s|^$tmp/SQUAWKRELAY.XML: ||" <<<"$out" | paste -sd ";")"
  else
    fault "SQUAWKRELAY.XML: ${out//$tmp\//}"
  fi
fi
if [ -f "$tmp/USER-GUIDE.TXT" ]; then
  guide="$tmp/USER-GUIDE.TXT"
  before=$faults
  [ -s "$guide" ] || fault "USER-GUIDE.TXT is empty"
  # Windows line ends, so that every editor on the user's machine shows the lines.
  ! grep -q $'[^\r]$\|^$' "$guide" || fault "USER-GUIDE.TXT has lines without a carriage return"
  for program in "${programs[@]}"; do
    grep -q "$program" "$guide" || fault "USER-GUIDE.TXT does not mention $program"
  done
  [ $faults -eq $before ] && ok "USER-GUIDE.TXT"
fi

if [ $faults -gt 0 ]; then
  echo "package check: $zip: $faults fault(s)" >&2
  exit 1
fi
echo "package check: $zip passed"
