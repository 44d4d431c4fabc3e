#!/usr/bin/env bash
# The demo: installs what is missing, builds the native programs, and runs the virtual
# cockpit: the real ZRX-RADIO with two virtual radio panels against the stand-in simulator,
# which flies a short flight. Ends by itself, exit 0 when the flight went as it should.
#   bash scripts/demo.sh                 the flight
#   bash scripts/demo.sh --interactive   the keyboard works the panels (x ends it)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
case "${1:-}" in
  "" | --interactive) ;;
  *) echo "usage: bash scripts/demo.sh [--interactive]" >&2; exit 2 ;;
esac
bash scripts/setup.sh --demo
echo "demo: building zrx-sim and ZRX-RADIO"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake --preset native && cmake --build --preset native -j "$(nproc)" --target zrx-sim ZRX-RADIO; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
echo
exec bash scripts/demo/run.sh "$here/build/native" "$@"
