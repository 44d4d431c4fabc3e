#!/usr/bin/env bash
# The demo: installs what is missing, builds the native programs, and runs the virtual
# cockpit: the real ZRX-RADIO, ZRX-MULTIRADIO, ZRX-XPNDR and SQUAWKRELAY with two radio
# panels, a multi radio panel and a transponder panel against the stand-in simulator, which
# flies a short flight. Ends by itself, exit 0 when the flight went as it should and every
# program ended with the simulator.
#   bash scripts/demo.sh                 the flight
#   bash scripts/demo.sh --interactive   the keyboard works the panels (h the keys, x ends it)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
case "${1:-}" in
  "" | --interactive) ;;
  *) echo "usage: bash scripts/demo.sh [--interactive]" >&2; exit 2 ;;
esac
bash scripts/setup.sh --demo
programs=(zrx-sim ZRX-RADIO ZRX-MULTIRADIO ZRX-XPNDR SQUAWKRELAY)
echo "demo: building ${programs[*]}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake --preset native && cmake --build --preset native -j "$(nproc)" --target "${programs[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
echo
exec bash scripts/demo/run.sh "$here/build/native" "$@"
