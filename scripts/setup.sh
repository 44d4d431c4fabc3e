#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, and unpacks the source
# dependencies into .deps/. Safe to run again: it only does what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"

packages=(cmake ninja-build g++ googletest libbenchmark-dev libsimpleini-dev clang-format
          mingw-w64 wine64 dpkg-dev xz-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# pugixml is built from Debian's source package, which needs a deb-src entry.
src_list=/etc/apt/sources.list.d/zrx-src.sources
need_update=0
if [ ! -d "$deps/pugixml/src" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  "${sudo_cmd[@]}" tee "$src_list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  echo "setup: apt-get update"
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$deps/pugixml/src/pugixml.cpp" ]; then
  echo "setup: fetching pugixml sources"
  tmp="$(mktemp -d)"
  (cd "$tmp" && apt-get source --download-only pugixml >/dev/null 2>&1)
  mkdir -p "$deps/pugixml"
  tar -xzf "$tmp"/pugixml_*.orig.tar.gz -C "$deps/pugixml" --strip-components=1
  rm -rf "$tmp"
fi

# A prepared wine prefix that each Windows test run copies (the first start takes seconds).
template="$here/build/wine-template"
if [ ! -f "$template/system.reg" ]; then
  echo "setup: preparing a wine prefix"
  mkdir -p "$here/build"
  rm -rf "$template"
  env -u DISPLAY WINEPREFIX="$template" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX="$template" wineserver -w || true
  [ -f "$template/system.reg" ] || { echo "setup: could not prepare a wine prefix" >&2; exit 1; }
fi
echo "setup: ready"
