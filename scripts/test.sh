#!/usr/bin/env bash
# Builds everything and runs every test suite: native, native under ASan+UBSan and under
# TSan, and the Windows suite under wine64. The 32-bit Windows build is compiled only
# (32-bit code cannot run on these machines). Then it builds the release package and reads it
# back (scripts/package.sh). Exits non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh

jobs="$(nproc)"
step() { echo; echo "=== $* ==="; }

step "format check"
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
if [ -n "$files" ]; then
  clang-format --dry-run --Werror $files
fi

step "platform tests only inside platform/ and the program entries"
leaks=$(git grep -n -E '^\s*#\s*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|__MINGW)' -- \
        ':!platform/' ':!**/main.cpp' 2>/dev/null || true)
if [ -n "$leaks" ]; then
  echo "$leaks"
  echo "platform tests belong in platform/ or a program entry" >&2
  exit 1
fi

for preset in native native-asan native-tsan windows-x64 windows-x86; do
  step "build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

for preset in native native-asan native-tsan windows-x64; do
  step "test $preset"
  ctest --preset "$preset" -j "$jobs"
done

step "cockpit benchmark smoke"
# The three panel programs and the floor through a few presses and changes against zrx-sim:
# every press must bring its call, every change exactly the row reports of the rows it changed.
bash bench/cockpit_bench.sh --switches 10 --changes 10 --idle 1 --panels 4 --check

step "soak and kills"
# Short forms: the hot-plug soak under ASan+UBSan, a shorter one of the .exe programs under
# wine64, and the kill loops natively and under wine.
bash scripts/soak.sh 100 --build build/native-asan
bash scripts/soak.sh 60 --build build/native --wine build/windows-x64
bash scripts/kills.sh 40 --build build/native-asan
bash scripts/kills.sh 12 --build build/native --wine build/windows-x64

step "fuzz smoke"
# Each fuzz target a few seconds from its seeds: one that cannot build or crashes at once fails.
bash scripts/fuzz.sh 5

step "release package"
if [ -f bridge/CMakeLists.txt ]; then
  bash scripts/package.sh --no-setup
  version="$(awk '$1 == "version" { print $2 }' build/windows-x86-release/package-contents.txt)"
  bash tests/package/package_check_test.sh "build/package/ZRX-panels-$version-win32.zip" "$version" \
    build/native/tests/package/relay_config_check build/windows-x86/radio/ZRX-RADIO.exe \
    build/windows-x64/multiradio/ZRX-MULTIRADIO.exe
else
  # Until SQUAWKRELAY (bridge/) is part of the tree there is no package of four programs.
  echo "not built: SQUAWKRELAY is not in this source tree (no bridge/CMakeLists.txt)"
fi
step "all builds and tests passed"
