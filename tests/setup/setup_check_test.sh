#!/usr/bin/env bash
# setup.sh --check passes on this machine, and refuses copies of it whose package lists lack
# a package that brings a command the builds call (wine keeping wine64, mingw-w64, cmake, the
# zip tools of the release package).
set -uo pipefail
setup="$1"
command -v dpkg-query >/dev/null || { echo "not a Debian machine: nothing to check"; exit 0; }
mode=()
command -v wine >/dev/null || mode=(--demo)  # a machine set up for the demo only
fail=0

if ! out=$(bash "$setup" --check "${mode[@]}" 2>&1); then
  echo "FAIL: the check refuses the script as it is:"; echo "$out"; fail=1
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# package to take out, list it stands in, the command the refusal must name
cases=(
  "cmake demo_packages cmake"
  "ninja-build demo_packages ninja"
)
[ ${#mode[@]} -eq 0 ] && cases+=("wine full_packages wineserver" "mingw-w64 full_packages x86_64-w64-mingw32-windres"
                                 "zip full_packages zip")
for c in "${cases[@]}"; do
  read -r package list command <<<"$c"
  copy="$tmp/setup-$package.sh"
  sed -E "/^ *(${list}=\(| )/ s/([( ])${package}([ )])/\1\2/" "$setup" >"$copy"
  if cmp -s "$setup" "$copy"; then
    echo "FAIL: $package is not in $list"; fail=1; continue
  fi
  if out=$(bash "$copy" --check "${mode[@]}" 2>&1); then
    echo "FAIL: without $package the check passes:"; echo "$out"; fail=1
  elif ! grep -q "'$command'" <<<"$out"; then
    echo "FAIL: without $package the refusal does not name $command:"; echo "$out"; fail=1
  else
    echo "ok: without $package: $(grep -m1 "'$command'" <<<"$out")"
  fi
done
exit $fail
