# Shared by scripts/soak.sh and scripts/kills.sh. Sourced, not run, once `here` and `tool`
# (the script's name) are set:
#   stress_options USAGE DEFAULT SEED-VARIABLE ARGS...
#                         parses [COUNT] [--seed N] [--build DIR] [--wine WINDOWS-BUILD]
#                         [--keep]: sets `count` (DEFAULT), `seed` (the variable named, else
#                         random; RANDOM starts from it), `build`, `wine_build` (empty
#                         natively) and `keep`
#   stress_stage          a sandbox home in a fresh `root`, the trap that tidies up, and the
#                         four programs ready to start as a simulator starts them: sets
#                         `names`, `paths`, `pids`, `sim`, `modules` and `appdata`
#   stress_start NAME [ARGS...]   the program in the background from its folder; sets `pid`
#   fault TEXT            records a fault (`faults`)
#   sanitizer_faults      a fault for every program whose output holds a sanitizer report
source "$here/scripts/cockpit.sh"

names=(ZRX-RADIO ZRX-MULTIRADIO ZRX-XPNDR SQUAWKRELAY)
faults=()
declare -A pids=()
declare -A paths=()

stress_options() {
  local usage="$1" default="$2" seed_variable="$3"
  shift 3
  count="$default"
  seed="${!seed_variable:-}"
  build="$here/build/native"
  wine_build=""
  keep=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --seed) seed="${2:-}"; shift 2 || shift ;;
      --build) build="${2:-}"; shift 2 || shift ;;
      --wine) wine_build="${2:-}"; shift 2 || shift ;;
      --keep) keep=1; shift ;;
      [0-9]*) count="$1"; shift ;;
      *) echo "usage: $usage" >&2; exit 2 ;;
    esac
  done
  [ -n "$seed" ] || seed=$(( $(date +%s%N) % 1000000007 ))
  local n
  for n in "$count" "$seed"; do
    case "$n" in '' | *[!0-9]*) echo "$tool: not a number: $n" >&2; exit 2 ;; esac
  done
  RANDOM=$seed
}

fault() {
  echo "$tool: FAULT: $*"
  faults+=("$*")
}

stress_finish() {
  local name
  for name in "${!pids[@]}"; do
    kill -9 "${pids[$name]}" 2>/dev/null
  done
  [ -n "${sim_pid:-}" ] && kill -9 "$sim_pid" 2>/dev/null
  [ -n "${COCKPIT_DIR:-}" ] && cp "$COCKPIT_DIR/sim.log" "$root/sim.log" 2>/dev/null
  cockpit_clean
  if declare -F cleanup >/dev/null; then cleanup; fi
  if [ "$keep" = 1 ]; then echo "$tool: kept $root"; else rm -rf "$root"; fi
}

stress_stage() {
  # Absolute, since the programs start from folders of their own.
  build="$(cd "$build" 2>/dev/null && pwd)" || { echo "$tool: no build folder" >&2; exit 2; }
  if [ -n "$wine_build" ]; then
    wine_build="$(cd "$wine_build" 2>/dev/null && pwd)" || { echo "$tool: no build folder" >&2; exit 2; }
  fi
  sim="$build/cockpit/zrx-sim"
  [ -x "$sim" ] || { echo "$tool: $sim is not built" >&2; exit 2; }
  local -A sources=([ZRX-RADIO]=radio/ZRX-RADIO [ZRX-MULTIRADIO]=multiradio/ZRX-MULTIRADIO
    [ZRX-XPNDR]=transponder/ZRX-XPNDR [SQUAWKRELAY]=bridge/SQUAWKRELAY)
  local name program
  for name in "${names[@]}"; do
    program="${wine_build:-$build}/${sources[$name]}${wine_build:+.exe}"
    [ -f "$program" ] || { echo "$tool: $program is not built" >&2; exit 2; }
  done
  root="$(mktemp -d "${TMPDIR:-/tmp}/zrx-$tool.XXXXXX")"
  sandbox_home "$root/home"
  mkdir -p "$root/bin"
  # SQUAWKRELAY reads the user guide's example configuration next to it, "Example airliner"
  # chosen on an earlier flight.
  if [ -n "$wine_build" ]; then
    source "$here/tests/programs/wine_common.sh"  # a prefix of its own
    appdata="$(appdata_dir)"
    modules="$appdata/Korbane Limited/FSX Modules"
    mkdir -p "$modules"
    # Each .exe in a folder of its own with the stand-in SimConnect.dll.
    for name in "${names[@]}"; do
      mkdir -p "$root/bin/$name"
      cp "$wine_build/${sources[$name]}.exe" "$wine_build/virtual/simconnect_dll/SimConnect.dll" \
        "$root/bin/$name/"
      paths[$name]="$root/bin/$name/$name.exe"
    done
    cp "$here/docs/SQUAWKRELAY.XML" "$root/bin/SQUAWKRELAY/SQUAWKRELAY.XML"
    wine reg add 'HKCU\Software\Korbane Limited\SQUAWKRELAY' /v Config /t REG_SZ \
      /d 'Example airliner' /f >/dev/null 2>&1 || { echo "$tool: could not seed the registry" >&2; exit 2; }
  else
    appdata="$XDG_CONFIG_HOME"
    for name in "${names[@]}"; do
      paths[$name]="$build/${sources[$name]}"
    done
    cp "$build/bridge/SQUAWKRELAY" "$root/bin/SQUAWKRELAY"
    paths[SQUAWKRELAY]="$root/bin/SQUAWKRELAY"
    # The relay's configuration is its own path with "XML" for the last three characters.
    cp "$here/docs/SQUAWKRELAY.XML" "$root/bin/SQUAWKREXML"
    mkdir -p "$XDG_CONFIG_HOME/zrx"
    printf '%s\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_CURRENT_USER\Software\Korbane Limited\SQUAWKRELAY]' '"Config"="Example airliner"' \
      '' >"$XDG_CONFIG_HOME/zrx/registry.reg"
  fi
  trap stress_finish EXIT
}

stress_start() {
  local name="$1"
  shift
  if [ -n "$wine_build" ]; then
    (cd "$(dirname "${paths[$name]}")" && exec wine "./$name.exe" "$@") >>"$root/$name.out" 2>&1 &
  else
    (cd "$root/bin" && exec "${paths[$name]}" "$@") >>"$root/$name.out" 2>&1 &
  fi
  pid=$!
}

sanitizer_faults() {
  local name
  for name in "${names[@]}"; do
    if grep -qE 'ERROR: (Address|Leak|Thread)Sanitizer|runtime error:' "$root/$name.out" 2>/dev/null; then
      fault "$name: sanitizer report: $(grep -m 3 -E 'ERROR|runtime error' "$root/$name.out")"
    fi
  done
}
