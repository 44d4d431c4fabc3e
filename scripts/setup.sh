#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, unpacks the source
# dependencies into .deps/, and then checks itself: every command the scripts and builds call
# must come from a package this list installs (or one such a package depends on), so a
# command that works only because something else put it on this machine fails here, not on
# a fresh one. Safe to run again: it only does what is missing.
#   setup.sh           everything: native, sanitizer and Windows builds, the wine prefix
#   setup.sh --demo    only what the demo builds and runs (no Windows tooling)
#   setup.sh --check [--demo]   only the self-check; installs nothing
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$here/.deps"

demo=0
check_only=0
for arg in "$@"; do
  case "$arg" in
    --demo) demo=1 ;;
    --check) check_only=1 ;;
    *) echo "usage: setup.sh [--demo] [--check]" >&2; exit 2 ;;
  esac
done

# What the demo needs: the native build of zrx-sim and the programs (its configure step
# also finds GoogleTest and Google Benchmark), and pugixml's source package.
demo_packages=(cmake ninja-build g++ googletest libbenchmark-dev libsimpleini-dev dpkg-dev
               ca-certificates mawk apt)
# The rest of the test command: the Windows cross builds, their suite under wine, the format
# check, the release package (zip, unzip). wine64 alone puts neither wine nor wineserver on
# the PATH: that is the wine package. clang and its runtime libraries build the fuzz targets
# (libFuzzer and the sanitizers).
full_packages=(mingw-w64 wine wine64 clang-format git zip unzip clang libclang-rt-14-dev)

# command  the package that brings it (for the message when it is missing)
demo_commands=(
  "cmake cmake" "ctest cmake" "ninja ninja-build" "c++ g++" "g++ g++" "cc gcc" "gcc gcc"
  "apt-get apt" "dpkg-query dpkg" "tar tar" "gzip gzip" "awk mawk" "mkfifo coreutils"
)
full_commands=(
  "x86_64-w64-mingw32-gcc-posix mingw-w64" "x86_64-w64-mingw32-g++-posix mingw-w64"
  "x86_64-w64-mingw32-windres mingw-w64" "i686-w64-mingw32-gcc-posix mingw-w64"
  "i686-w64-mingw32-g++-posix mingw-w64" "i686-w64-mingw32-windres mingw-w64"
  "i686-w64-mingw32-objdump mingw-w64" "i686-w64-mingw32-objcopy mingw-w64" "wine wine"
  "wineserver wine" "clang-format clang-format" "git git" "zip zip" "unzip unzip"
  "clang clang" "clang++ clang"
)

packages=("${demo_packages[@]}")
commands=("${demo_commands[@]}")
if [ $demo -eq 0 ]; then
  packages+=("${full_packages[@]}")
  commands+=("${full_commands[@]}")
fi

say() { echo "setup: $*"; }
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_opts=(-o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# Installs the named packages, telling how far it is while apt works (a first run fetches
# some hundred packages and takes minutes).
install_packages() {
  local count start line n=0
  count=$(LC_ALL=C apt-get -s "${apt_opts[@]}" install --no-install-recommends "$@" 2>/dev/null |
    grep -c '^Inst ' || true)
  say "installing $* ($count packages with what they need; a first run takes a few minutes)"
  start=$SECONDS
  DEBIAN_FRONTEND=noninteractive LC_ALL=C "${sudo_cmd[@]}" apt-get install -y -q \
    "${apt_opts[@]}" --no-install-recommends "$@" 2>&1 | while IFS= read -r line; do
      case "$line" in
        "Setting up "*)
          n=$((n + 1))
          if [ $((n % 20)) -eq 0 ] || [ "$n" -eq "$count" ]; then
            say "  $n of $count set up ($((SECONDS - start)) s)"
          fi
          ;;
        E:*) echo "$line" >&2 ;;
      esac
    done
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || { say "apt-get install failed ($rc)" >&2; exit 1; }
  say "installed in $((SECONDS - start)) s"
}

# Every installed package reachable from the list through Depends/Pre-Depends (all installed
# alternatives, virtual packages through what provides them), plus the Essential ones that
# every Debian machine has.
allowed_packages() {
  local -A seen=() provides=() depends=()
  local queue=("${packages[@]}") i=0 p name rest alt
  # One read of dpkg's database: what each installed package provides and depends on.
  # Fields apart by a byte that is no blank, so an empty field stays a field.
  while IFS=$'\x1f' read -r name rest deps_of ess; do
    depends[$name]="$deps_of"
    [ "$ess" = yes ] && queue+=("$name")
    for alt in ${rest//,/ }; do
      provides[$alt]+="$name "
    done
  done < <(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\t${Depends}, ${Pre-Depends}\t${Essential}\n' 2>/dev/null |
           awk -F'\t' -v OFS=$'\x1f' '$1 ~ /^ii/ { print $2, $3, $4, $5 }' | sed 's/([^)]*)//g')
  while [ $i -lt ${#queue[@]} ]; do
    p="${queue[$i]%%:*}"
    i=$((i + 1))
    [ -n "$p" ] && [ -z "${seen[$p]:-}" ] || continue
    seen[$p]=1
    for alt in ${provides[$p]:-}; do queue+=("$alt"); done
    [ -n "${depends[$p]+x}" ] || continue
    IFS=',|' read -ra names <<<"${depends[$p]}"
    for name in "${names[@]}"; do
      name="${name// /}"
      [ -n "$name" ] && queue+=("$name")
    done
  done
  # Only what is installed counts.
  for p in "${!seen[@]}"; do
    [ -n "${depends[$p]+x}" ] && echo "$p"
  done
}

# The links on the way from a command on the PATH to its program, one a line.
hops_of() {
  local hop="$1" next
  for _ in $(seq 20); do
    echo "$hop"
    [ -L "$hop" ] || return 0
    next=$(readlink "$hop")
    case "$next" in /*) hop="$next" ;; *) hop="$(dirname "$hop")/$next" ;; esac
  done
}

self_check() {
  local -A allowed=() owner=()
  local p entry cmd pkg path real hop owners ok owned bad failed=0 line
  local -a paths=() queries=()
  while read -r p; do allowed[$p]=1; done < <(allowed_packages)
  for entry in "${commands[@]}"; do
    read -r cmd pkg <<<"$entry"
    path=$(command -v "$cmd") || continue
    while read -r hop; do
      # /usr-merged machines list some files under /bin or /lib.
      queries+=("$hop" "${hop/#\/usr\/bin\//\/bin\/}" "${hop/#\/usr\/lib\//\/lib\/}")
    done < <(hops_of "$path")
  done
  # One look-up for every path: dpkg reads its file lists once.
  while IFS= read -r line; do
    owners="${line%%: /*}"
    owner[${line#*: }]="${owners//,/}"
  done < <(dpkg-query -S "${queries[@]}" 2>/dev/null)
  for entry in "${commands[@]}"; do
    read -r cmd pkg <<<"$entry"
    if ! path=$(command -v "$cmd"); then
      echo "setup: '$cmd' is not on the PATH; it comes from the package '$pkg', which scripts/setup.sh must install" >&2
      failed=1
      continue
    fi
    # Every link on the way to the program counts (/usr/bin/wineserver is the wine package's
    # link to a file of wine64's); alternatives links belong to no package and are passed.
    real=$(readlink -f "$path")
    owned=0
    bad=""
    while read -r hop; do
      owners="${owner[$hop]:-${owner[${hop/#\/usr\/bin\//\/bin\/}]:-${owner[${hop/#\/usr\/lib\//\/lib\/}]:-}}}"
      [ -n "$owners" ] || continue
      owned=1
      ok=0
      for p in $owners; do
        [ -n "${allowed[${p%%:*}]:-}" ] && ok=1
      done
      [ $ok -eq 1 ] || bad="$owners"
    done < <(hops_of "$path")
    if [ $owned -eq 0 ]; then
      echo "setup: '$cmd' ($real) belongs to no package; install '$pkg' through scripts/setup.sh" >&2
      failed=1
    elif [ -n "$bad" ]; then
      [ "$path" = "$real" ] || path="$path -> $real"
      echo "setup: '$cmd' ($path) comes from '$bad', which scripts/setup.sh does not install; add '$pkg' to its package list" >&2
      failed=1
    fi
  done
  return $failed
}

if [ $check_only -eq 1 ]; then
  self_check
  say "every command comes from a package setup installs"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done

# pugixml is built from Debian's source package, which needs a deb-src entry.
src_list=/etc/apt/sources.list.d/zrx-src.sources
need_update=0
if [ ! -d "$deps/pugixml/src" ] && ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  say "adding a deb-src entry for pugixml's source package"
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
  say "apt-get update"
  "${sudo_cmd[@]}" apt-get update -qq "${apt_opts[@]}"
fi
[ ${#missing[@]} -eq 0 ] || install_packages "${missing[@]}"

if [ ! -f "$deps/pugixml/src/pugixml.cpp" ]; then
  say "fetching pugixml sources"
  tmp="$(mktemp -d)"
  (cd "$tmp" && apt-get source --download-only pugixml >/dev/null 2>&1)
  mkdir -p "$deps/pugixml"
  tar -xzf "$tmp"/pugixml_*.orig.tar.gz -C "$deps/pugixml" --strip-components=1
  rm -rf "$tmp"
fi

self_check || { say "the package list is incomplete (above)" >&2; exit 1; }

# A prepared wine prefix that each Windows test run copies (the first start takes seconds).
template="$here/build/wine-template"
if [ $demo -eq 0 ] && [ ! -f "$template/system.reg" ]; then
  say "preparing a wine prefix (about half a minute)"
  mkdir -p "$here/build"
  rm -rf "$template"
  env -u DISPLAY WINEPREFIX="$template" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX="$template" wineserver -w || true
  [ -f "$template/system.reg" ] || { say "could not prepare a wine prefix" >&2; exit 1; }
fi
say "ready"
