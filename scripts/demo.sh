#!/usr/bin/env bash
# The demo: builds the native programs and shows what they do against stand-ins.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
echo "The native build is ready in build/native; the virtual cockpit is not built yet."
