#!/usr/bin/env bash
# Builds what a user downloads: build/package/ZRX-panels-<version>-win32.zip with the four
# 32-bit programs as release builds (preset windows-x86-release), the example SQUAWKRELAY.XML
# and the user guide, then reads it back with scripts/package-check.sh.
#   bash scripts/package.sh              set up, build, pack, check
#   bash scripts/package.sh --no-setup   the same without running scripts/setup.sh first
# The version is the project's (cmake/Version.cmake). Fails, naming it, when a program is not
# part of the source tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
setup=1
case "${1:-}" in
  "") ;;
  --no-setup) setup=0 ;;
  *) echo "usage: bash scripts/package.sh [--no-setup]" >&2; exit 2 ;;
esac
[ $setup -eq 0 ] || bash scripts/setup.sh

preset=windows-x86-release
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
quiet() { "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "package: failed: $*" >&2; exit 1; }; }

echo "package: configuring $preset"
quiet cmake --preset "$preset"
version=""
names=()
files=()
missing=()
while read -r kind name file; do
  case "$kind" in
    version) version="$name" ;;
    program) names+=("$name"); files+=("$file") ;;
    missing) missing+=("$name") ;;
  esac
done <"build/$preset/package-contents.txt"
if [ ${#missing[@]} -gt 0 ]; then
  echo "package: this source tree does not build ${missing[*]}; the package needs all four programs" >&2
  exit 1
fi
[ -n "$version" ] && [ ${#names[@]} -eq 4 ] || { echo "package: build/$preset/package-contents.txt is incomplete" >&2; exit 1; }

echo "package: building ${names[*]} $version (release)"
quiet cmake --build --preset "$preset" -j "$(nproc)" --target "${names[@]}"
# The check of the example configuration is a native tool.
[ -f build/native/build.ninja ] || quiet cmake --preset native
quiet cmake --build --preset native -j "$(nproc)" --target relay_config_check

out="$here/build/package"
stage="$out/stage"
zip="$out/ZRX-panels-$version-win32.zip"
rm -rf "$stage" "$zip"
mkdir -p "$stage"
for i in "${!names[@]}"; do
  cp "${files[$i]}" "$stage/${names[$i]}.exe"
done
# Texts with Windows line ends, so that every editor on a user's machine shows the lines.
sed 's/\r*$/\r/' docs/SQUAWKRELAY.XML >"$stage/SQUAWKRELAY.XML"
sed 's/\r*$/\r/' docs/user-guide.md >"$stage/USER-GUIDE.TXT"
# The same sources give the same zip: every file dated by the last commit.
stamp="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
touch -d "@$stamp" "$stage"/*
(cd "$stage" && TZ=UTC zip -X -D -q "$zip" "${names[@]/%/.exe}" SQUAWKRELAY.XML USER-GUIDE.TXT)

bash scripts/package-check.sh "$zip" --version "$version" \
  --xml-check build/native/tests/package/relay_config_check
for name in "${names[@]}"; do
  echo "package: $name.exe $(stat -c %s "$stage/$name.exe") bytes"
done
echo "package: $zip ($(stat -c %s "$zip") bytes)"
