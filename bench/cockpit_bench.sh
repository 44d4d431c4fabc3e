#!/usr/bin/env bash
# The real ZRX-RADIO against zrx-sim with four virtual radio panels (COM1, COM2, NAV1, ADF1):
# how long a key change takes to become a simulator call, how long a data message takes to
# reach the panel's digits, how many row reports a frequency change costs against the rows
# that changed, and what the module costs while nothing happens. Times come from zrx-sim's
# trace (steady clock); the program runs unmodified with its log off.
#
#   bash bench/cockpit_bench.sh [--runs N] [--switches N] [--changes N] [--idle SECONDS]
#                               [--build DIR] [--keep]
# Defaults: 3 runs of 400 key presses, 300 frequency changes and 10 s idle (under 2 minutes).
# A smoke run: --runs 1 --switches 20 --changes 20 --idle 1
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
runs=3
switches=400
changes=300
idle=10
build="$root/build/native"
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --switches) switches="$2"; shift 2 ;;
    --changes) changes="$2"; shift 2 ;;
    --idle) idle="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--runs N] [--switches N] [--changes N] [--idle SECONDS] [--build DIR] [--keep]" >&2
       exit 2 ;;
  esac
done
for n in "$runs" "$switches" "$changes" "$idle"; do
  case "$n" in '' | *[!0-9]*) echo "cockpit_bench: not a count: $n" >&2; exit 2 ;; esac
done
sim="$build/cockpit/zrx-sim"
radio="$build/radio/ZRX-RADIO"
for program in "$sim" "$radio"; do
  [ -x "$program" ] || { echo "cockpit_bench: $program is not built (cmake --build --preset native)" >&2; exit 2; }
done
source "$root/scripts/cockpit.sh"

results="$(mktemp -d "${TMPDIR:-/tmp}/zrx-cockpit-bench.XXXXXX")"
radio_pid=""
finish() {
  [ -n "$radio_pid" ] && kill "$radio_pid" 2>/dev/null
  cockpit_clean
  if [ "$keep" = 1 ]; then
    echo "cockpit_bench: kept $results" >&2
  else
    rm -rf "$results"
  fi
}
trap finish EXIT
fail() {
  echo "cockpit_bench: $*" >&2
  exit 1
}

# Panels: serial, radio type stored in [Config].
serials=(0000B001 0000B002 0000B003 0000B004)
types=(0 1 2 4)
# Knobs: 29/30 fraction down/up, 31/32 whole down/up; every press is one event.
knobs=(29 30 31 32)
# Variables a data change sets: name, the panel that shows it, its first digit column, the
# lowest megahertz and how many there are.
variables=("COM STANDBY FREQUENCY:1|0000B001|5|118|19" "COM ACTIVE FREQUENCY:1|0000B001|0|118|19"
           "COM STANDBY FREQUENCY:2|0000B002|5|118|19" "NAV STANDBY FREQUENCY:1|0000B003|5|108|10"
           "NAV ACTIVE FREQUENCY:1|0000B003|0|108|10")

# The scenario of one run: start, settle, key presses, data changes, idle.
write_script() {
  local file="$1" i serial knob entry name panel column low count mhz khz value
  local -A last=()
  {
    echo "limit 20000"
    echo "wait client ZRX-RADIO"
    echo "event SimStart"
    echo 'wait display 0000B001 5 5 "118.00"'
    echo 'wait display 0000B002 5 5 "121.90"'
    echo 'wait display 0000B003 5 5 "113.90"'
    # The switch threads begin reading 250 ms after they start.
    echo "wait 1000"
    echo "echo switch"
    for ((i = 0; i < switches; i++)); do
      serial="${serials[RANDOM % 3]}"
      knob="${knobs[RANDOM % 4]}"
      echo "press $serial $knob"
      echo "wait call SimConnect_TransmitClientEvent("
      echo "release $serial $knob"
      # Presses fall at any point of the switch thread's cycle.
      echo "wait $((1 + RANDOM % 20))"
    done
    echo "wait 200"
    echo "echo data"
    for ((i = 0; i < changes; i++)); do
      entry="${variables[RANDOM % ${#variables[@]}]}"
      IFS='|' read -r name panel column low count <<<"$entry"
      while :; do
        mhz=$((low + RANDOM % count))
        khz=$(((RANDOM % 20) * 50))
        value=$((mhz * 1000 + khz))
        [ "${last[$name]:-}" != "$value" ] && break
      done
      last[$name]="$value"
      echo "set $name = $value"
      printf 'wait display %s %s 5 "%d.%02d"\n' "$panel" "$column" "$mhz" $((khz / 10))
    done
    echo "wait 200"
    echo "echo settle"
    echo "wait 1000"
    echo "echo idle"
    echo "wait $((idle * 1000 + 1500))"
    echo "echo end"
    echo "quit"
  } >"$file"
}

# user+system ticks, context switches of all threads, peak resident kB, threads.
sample() {
  local pid="$1" stat rest ctx=0 task v n
  read -r stat <"/proc/$pid/stat" || return 1
  rest="${stat##*) }"
  set -- $rest
  local ticks=$((${12} + ${13}))
  for task in /proc/"$pid"/task/*/status; do
    while read -r key v; do
      case "$key" in
        voluntary_ctxt_switches: | nonvoluntary_ctxt_switches:) ctx=$((ctx + v)) ;;
      esac
    done <"$task" 2>/dev/null
  done
  local hwm threads
  hwm="$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")"
  threads="$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")"
  echo "$ticks $ctx $hwm $threads $(date +%s%N)"
}

run_once() {
  local run="$1" work="$results/run$run"
  mkdir -p "$work"
  RANDOM=$run
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  # Named objects of its own: another ZRX-RADIO on the machine (a test) holds the
  # single-instance mutex of the default folder.
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  unset APPDATA PROGRAMDATA
  local modules="$XDG_CONFIG_HOME/Korbane Limited/FSX Modules" i
  mkdir -p "$modules"
  {
    printf '[Misc]\nDebug=0\n[Config]\nExitOnConnectError=1\n'
    for i in "${!serials[@]}"; do
      printf '%s=%s\n' "${serials[$i]}" "${types[$i]}"
    done
  } >"$modules/ZRX-RADIO.INI"
  write_script "$work/scenario.sim"
  local boards=()
  for i in "${serials[@]}"; do
    boards+=(--board "radio:$i")
  done
  cockpit_start "$sim" --no-console "${boards[@]}" --script "$work/scenario.sim" \
    --trace "$work/trace.txt" || fail "zrx-sim did not start"
  "$radio" >"$work/radio.out" 2>&1 &
  radio_pid=$!
  # The idle window: from the "idle" marker in the record, plus half a second.
  local waited=0
  until grep -qx idle "$COCKPIT_DIR/sim.log" 2>/dev/null; do
    kill -0 "$COCKPIT_PID" 2>/dev/null || break
    if ! kill -0 "$radio_pid" 2>/dev/null; then
      wait "$radio_pid"
      fail "run $run: ZRX-RADIO ended early with $?: $(cat "$work/radio.out")"
    fi
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -lt 2400 ] || fail "run $run: no idle phase within 120 s"
  done
  sleep 0.5
  local first second
  first="$(sample "$radio_pid")" || fail "run $run: ZRX-RADIO is not running: $(cat "$work/radio.out")"
  sleep "$idle"
  second="$(sample "$radio_pid")" || fail "run $run: ZRX-RADIO ended during the idle phase"
  wait "$radio_pid"
  local rc=$?
  radio_pid=""
  cockpit_wait
  local sim_rc=$?
  cp "$COCKPIT_DIR/sim.log" "$work/sim.log"
  cockpit_clean
  [ "$rc" -eq 0 ] || fail "run $run: ZRX-RADIO ended with $rc: $(cat "$work/radio.out")"
  [ "$sim_rc" -eq 0 ] || fail "run $run: zrx-sim ended with $sim_rc: $(tail -20 "$work/sim.log")"
  awk -f "$here/cockpit_trace.awk" "$work/trace.txt" >"$work/samples.txt"
  local hz
  hz="$(getconf CLK_TCK)"
  set -- $first $second
  # $1 ticks $2 ctx $3 hwm $4 threads $5 ns | $6 ticks $7 ctx $8 hwm $9 threads $10 ns
  awk -v t0="$1" -v c0="$2" -v n0="$5" -v t1="$6" -v c1="$7" -v hwm="$8" -v threads="$9" \
    -v n1="${10}" -v hz="$hz" 'BEGIN {
      s = (n1 - n0) / 1e9
      printf "proc cpu_ms_per_s %.3f\n", (t1 - t0) * 1000.0 / hz / s
      printf "proc wakeups_per_s %.1f\n", (c1 - c0) / s
      printf "proc vmhwm_kib %d\n", hwm
      printf "proc threads %d\n", threads
      printf "proc seconds %.3f\n", s
    }' >>"$work/samples.txt"
  echo "run $run done: $(grep -c '^switch_to_call' "$work/samples.txt") presses, $(grep -c '^rows' "$work/samples.txt") changes" >&2
}

# median p99 min max count of the numbers on standard input (p99: nearest rank).
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { printf "%10s %10s %10s %10s %6d", "-", "-", "-", "-", 0; exit }
    p = int(0.99 * NR); if (p < 0.99 * NR) p++
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%10.3f %10.3f %10.3f %10.3f %6d", m, v[p], v[1], v[NR], NR }'
}

for ((run = 1; run <= runs; run++)); do
  run_once "$run"
done

cat "$results"/run*/samples.txt >"$results/all.txt"
printf '\n%-44s %-5s %10s %10s %10s %10s %6s\n' figure run median p99 min max count
row() {  # title, run label, file, awk program that prints the values
  printf '%-44s %-5s %s\n' "$1" "$2" "$(awk "$4" "$3" | stats)"
}
figures=(
  "switch -> TransmitClientEvent (ms)|\$1 == \"switch_to_call\" { print \$2 / 1000 }"
  "data message -> first row report (ms)|\$1 == \"data_to_first\" { print \$2 / 1000 }"
  "data message -> digits complete (ms)|\$1 == \"data_to_last\" { print \$2 / 1000 }"
  "row reports per frequency change|\$1 == \"rows\" { print \$2 }"
  "rows that changed (the minimum)|\$1 == \"rows\" { print \$3 }"
  "row reports above the minimum|\$1 == \"rows\" { print \$2 - \$3 }"
)
for figure in "${figures[@]}"; do
  title="${figure%%|*}"
  program="${figure#*|}"
  for ((run = 1; run <= runs; run++)); do
    row "$title" "$run" "$results/run$run/samples.txt" "$program"
  done
  [ "$runs" -gt 1 ] && row "$title" all "$results/all.txt" "$program"
done

printf '\nidle, four panels, simulator connected, nothing changing:\n'
printf '%-5s %10s %12s %12s %8s %12s %12s %12s\n' run "cpu ms/s" "wakeups/s" "VmHWM KiB" threads \
  "reports/s" "calls/s" "messages/s"
for ((run = 1; run <= runs; run++)); do
  awk -v run="$run" '
    $1 == "proc" { p[$2] = $3 }
    $1 == "idle" { i[$2] = $3 }
    END {
      s = i["seconds"] > 0 ? i["seconds"] : 1
      printf "%-5s %10.2f %12.1f %12d %8d %12.2f %12.2f %12.2f\n", run, p["cpu_ms_per_s"],
             p["wakeups_per_s"], p["vmhwm_kib"], p["threads"], i["reports"] / s,
             i["calls"] / s, i["messages"] / s
    }' "$results/run$run/samples.txt"
done
