#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang with ASan and UBSan) and runs each for
# SECONDS (default 300), starting from its seed corpus in fuzz/corpus/<target>. Prints one line
# per target: executions, coverage (edges), findings. The last run's findings are kept in
# build/fuzz/findings/<target>/; add it to the seed corpus once it is fixed. Exits non-zero
# when a target fails to build or anything was found.
#   fuzz.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
budget="${1:-300}"
case "$budget" in
  '' | *[!0-9]*) echo "usage: fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work="$here/build/fuzz/run"
findings_root="$here/build/fuzz/findings"
rm -rf "$work" "$findings_root"
mkdir -p "$work" "$findings_root"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TMPDIR="$work"

failed=0
rows=()
while IFS= read -r target; do
  [ -n "$target" ] || continue
  name="${target#fuzz_}"
  seeds="$here/fuzz/corpus/$name"
  corpus="$work/corpus-$name"
  findings="$findings_root/$name"
  mkdir -p "$corpus" "$findings"
  log="$work/$name.log"
  # The seeds first, each alone, so a regression input fails at once; then the budget.
  rc=0
  if [ -d "$seeds" ] && [ -n "$(ls -A "$seeds")" ]; then
    "build/fuzz/fuzz/$target" -artifact_prefix="$findings/" "$seeds"/* >"$log" 2>&1 || rc=$?
  fi
  if [ $rc -eq 0 ]; then
    "build/fuzz/fuzz/$target" -max_total_time="$budget" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" ${seeds:+"$seeds"} >>"$log" 2>&1 || rc=$?
  fi
  executions="$(awk '/stat::number_of_executed_units/ { print $2 }' "$log" | tail -n 1)"
  coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | awk '{ print $2 }')"
  count="$(find "$findings" -type f | wc -l)"
  if [ $rc -ne 0 ] || [ "$count" -ne 0 ]; then
    failed=1
    echo "--- $target (exit $rc), log $log:" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -n 20 >&2 || true
  fi
  rows+=("$(printf '%-20s %12s %10s %9s' "$name" "${executions:-0}" "${coverage:-0}" "$count")")
done < build/fuzz/fuzzers.txt

printf '%-20s %12s %10s %9s\n' target executions coverage findings
printf '%s\n' "${rows[@]}"
exit $failed
