#!/usr/bin/env bash
# The real panel programs (ZRX-RADIO, ZRX-MULTIRADIO, ZRX-XPNDR) against zrx-sim, each with a
# cockpit of 4 and of 16 of its panels, and beside each the floor: zrx-floor, a minimal client
# of the same sockets, through the same scenario. It times a key press on a panel until the
# TransmitClientEvent call arrives and a data message until the first and the last row report
# that show the new digits; counts row reports per change against the rows whose bytes
# changed; and samples each client's CPU time, context switches (wake-ups) and resident memory
# from /proc over an idle spell. Times come from zrx-sim's trace (steady clock); the programs
# run unmodified with their log off. Every figure is also printed as a ratio to the floor's.
#
#   bash bench/cockpit_bench.sh [--runs N] [--switches N] [--changes N] [--idle SECONDS]
#                               [--programs LIST] [--panels LIST] [--build DIR] [--check]
#                               [--keep]
# Defaults: 1 run of 200 key presses, 150 data changes and 5 s idle for each of radio,
# multiradio and xpndr with 4 and 16 panels, and the floor beside each (about 4 minutes).
# --check fails the run when a press brings no call or a change more row reports than rows
# changed. A smoke run: --switches 10 --changes 10 --idle 1 --panels 4 --check
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
runs=1
switches=200
changes=150
idle=5
programs="radio multiradio xpndr"
panel_counts="4 16"
build="$root/build/native"
check=0
keep=0
usage="usage: $0 [--runs N] [--switches N] [--changes N] [--idle SECONDS] [--programs LIST] [--panels LIST] [--build DIR] [--check] [--keep]"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs | --switches | --changes | --idle | --programs | --panels | --build)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      case "$1" in
        --runs) runs="$2" ;;
        --switches) switches="$2" ;;
        --changes) changes="$2" ;;
        --idle) idle="$2" ;;
        --programs) programs="$2" ;;
        --panels) panel_counts="$2" ;;
        --build) build="$2" ;;
      esac
      shift 2 ;;
    --check) check=1; shift ;;
    --keep) keep=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
for n in "$runs" "$switches" "$changes" "$idle" $panel_counts; do
  case "$n" in '' | *[!0-9]*) echo "cockpit_bench: not a count: $n" >&2; exit 2 ;; esac
done
[ "$runs" -ge 1 ] || { echo "cockpit_bench: --runs must be 1 or more" >&2; exit 2; }
for p in $panel_counts; do
  [ "$p" -ge 1 ] && [ "$p" -le 64 ] || { echo "cockpit_bench: 1 to 64 panels, not $p" >&2; exit 2; }
done
declare -A binary=([radio]=radio/ZRX-RADIO [multiradio]=multiradio/ZRX-MULTIRADIO
                   [xpndr]=transponder/ZRX-XPNDR)
declare -A client_name=([radio]=ZRX-RADIO [multiradio]=ZRX-MULTIRADIO [xpndr]=ZRX-XPNDR)
for program in $programs; do
  [ -n "${binary[$program]:-}" ] || { echo "cockpit_bench: programs are radio, multiradio and xpndr, not $program" >&2; exit 2; }
done
sim="$build/cockpit/zrx-sim"
floor="$build/bench/zrx-floor"
for program in "$sim" "$floor" $(for p in $programs; do echo "$build/${binary[$p]}"; done); do
  [ -x "$program" ] || { echo "cockpit_bench: $program is not built (cmake --build --preset native)" >&2; exit 2; }
done
# CPU time comes from the scheduler's per-thread statistics.
[ -r /proc/self/schedstat ] || { echo "cockpit_bench: this kernel has no /proc/PID/schedstat" >&2; exit 2; }
source "$root/scripts/cockpit.sh"

results="$(mktemp -d "${TMPDIR:-/tmp}/zrx-cockpit-bench.XXXXXX")"
client_pid=""
finish() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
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

# --- The cockpits. For a program and a panel count: the boards (KIND:SERIAL), its settings,
# the keys a press may hit (SERIAL|SWITCH|EVENT) and what the panels show
# (SERIAL|COLUMN|VARIABLE|FORMAT). The floor is given the same keys and displays.
boards=()
settings=""
keys=()
shows=()
cockpit() {
  local program="$1" count="$2" i serial slot
  boards=()
  keys=()
  shows=()
  settings="$(printf '[Misc]\nDebug=0\n[Config]\nExitOnConnectError=1\n')"
  for ((i = 1; i <= count; i++)); do
    slot=$(((i - 1) % 4))
    case "$program" in
      radio)
        # The four-panel cockpit (COM1, COM2, NAV1, ADF1) over and over: with 16 panels each
        # radio shows on four. ADF panels show nothing the scenario changes.
        serial="$(printf '0000%04X' $((0xB000 + i)))"
        local types=(0 1 2 4) events=(COM_RADIO COM2_RADIO NAV1_RADIO "")
        local variables=("COM %s FREQUENCY:1" "COM %s FREQUENCY:2" "NAV %s FREQUENCY:1" "")
        boards+=("radio:$serial")
        settings+=$'\n'"$serial=${types[slot]}"
        [ -n "${events[slot]}" ] || continue
        keys+=("$serial|29|${events[slot]}_FRACT_DEC" "$serial|30|${events[slot]}_FRACT_INC"
               "$serial|31|${events[slot]}_WHOLE_DEC" "$serial|32|${events[slot]}_WHOLE_INC")
        shows+=("$serial|0|$(printf "${variables[slot]}" ACTIVE)|mhz2"
                "$serial|5|$(printf "${variables[slot]}" STANDBY)|mhz2")
        ;;
      multiradio)
        # Channels COM1 and COM2 by turns: each frequency shows on half the panels.
        serial="$(printf '3318%04X' $((0xB000 + i)))"
        local radio=$((1 + (i - 1) % 2)) event
        event=$([ "$radio" = 1 ] && echo COM_RADIO || echo COM2_RADIO)
        boards+=("multiradio:$serial")
        settings+=$'\n'"$serial=$((radio + 2))"
        keys+=("$serial|13|${event}_FRACT_DEC" "$serial|14|${event}_FRACT_INC"
               "$serial|15|${event}_WHOLE_DEC" "$serial|16|${event}_WHOLE_INC")
        shows+=("$serial|0|COM ACTIVE FREQUENCY:$radio|mhz3" "$serial|6|COM STANDBY FREQUENCY:$radio|mhz3")
        ;;
      xpndr)
        # Every transponder's selectors count; the code shows on the last one only.
        serial="$(printf '3305%04X' $((0xB000 + i)))"
        boards+=("transponder:$serial")
        keys+=("$serial|9|ZRX-XPNDR.Position" "$serial|10|ZRX-XPNDR.Position"
               "$serial|22|ZRX-XPNDR.Status" "$serial|23|ZRX-XPNDR.Status"
               "$serial|24|ZRX-XPNDR.Status")
        [ "$i" -lt "$count" ] || shows+=("$serial|1|TRANSPONDER CODE:1|code")
        ;;
    esac
  done
}

# Initial values of the variables shown, in their own units.
declare -A initial=(["COM ACTIVE FREQUENCY:1"]=121500 ["COM STANDBY FREQUENCY:1"]=118000
                    ["COM ACTIVE FREQUENCY:2"]=124850 ["COM STANDBY FREQUENCY:2"]=121900
                    ["NAV ACTIVE FREQUENCY:1"]=110500 ["NAV STANDBY FREQUENCY:1"]=113900
                    ["TRANSPONDER CODE:1"]=4608)
# What a display shows for a value: "COUNT TEXT" for zrx-sim's wait display.
shown() {  # format value
  case "$1" in
    mhz2) printf '5 "%d.%02d"' $(($2 / 1000)) $(($2 % 1000 / 10)) ;;
    mhz3) printf '6 "%d.%03d"' $(($2 / 1000)) $(($2 % 1000)) ;;
    code) printf '4 "%04X"' "$2" ;;
  esac
}
# A new value for a variable into `value`, other than `last`: frequencies in 50 kHz steps
# within their band, a squawk of four octal digits. Not in a subshell, which would reseed
# RANDOM: the program and the floor play the same scenario.
new_value() {  # variable last
  while :; do
    case "$1" in
      COM*) value=$(((118 + RANDOM % 19) * 1000 + (RANDOM % 20) * 50)) ;;
      NAV*) value=$(((108 + RANDOM % 10) * 1000 + (RANDOM % 20) * 50)) ;;
      *) value=$(((RANDOM % 8) << 12 | (RANDOM % 8) << 8 | (RANDOM % 8) << 4 | RANDOM % 8)) ;;
    esac
    [ "$value" != "$2" ] && break
  done
}

# The scenario of one run: start, settle, key presses, data changes, idle.
write_script() {
  local file="$1" name="$2" i entry serial column variable format value on
  local -A last=() seen=()
  local variables=()
  for entry in "${shows[@]}"; do
    IFS='|' read -r serial column variable format <<<"$entry"
    [ -n "${seen[$variable]:-}" ] || variables+=("$variable")
    seen[$variable]=1
  done
  {
    echo "limit 20000"
    echo "wait client $name"
    echo "event SimStart"
    for entry in "${shows[@]}"; do
      IFS='|' read -r serial column variable format <<<"$entry"
      echo "wait display $serial $column $(shown "$format" "${initial[$variable]}")"
    done
    # The programs' switch threads begin reading 250 ms after they start.
    echo "wait 1000"
    echo "echo switch"
    for ((i = 0; i < switches; i++)); do
      IFS='|' read -r serial column _ <<<"${keys[RANDOM % ${#keys[@]}]}"
      echo "press $serial $column"
      echo "wait call SimConnect_TransmitClientEvent("
      echo "release $serial $column"
      # Presses fall at any point of a polling cycle.
      echo "wait $((1 + RANDOM % 20))"
    done
    echo "wait 200"
    echo "echo data"
    for ((i = 0; i < changes; i++)); do
      variable="${variables[RANDOM % ${#variables[@]}]}"
      new_value "$variable" "${last[$variable]:-${initial[$variable]}}"
      last[$variable]="$value"
      case "$variable" in
        TRANSPONDER*) printf 'set %s = 0x%04X\n' "$variable" "$value" ;;
        *) echo "set $variable = $value" ;;
      esac
      # Until every panel that shows it does.
      for entry in "${shows[@]}"; do
        IFS='|' read -r serial column on format <<<"$entry"
        [ "$on" = "$variable" ] || continue
        echo "wait display $serial $column $(shown "$format" "$value")"
      done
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

# CPU nanoseconds and context switches summed over the threads, resident and peak resident
# KiB, threads, and the time in ns.
sample() {
  local pid="$1" cpu=0 ctx=0 task run key v rss="" hwm="" threads=""
  [ -d "/proc/$pid/task" ] || return 1
  for task in /proc/"$pid"/task/*; do
    read -r run _ <"$task/schedstat" 2>/dev/null && cpu=$((cpu + run))
    while read -r key v _; do
      case "$key" in
        voluntary_ctxt_switches: | nonvoluntary_ctxt_switches:) ctx=$((ctx + v)) ;;
      esac
    done <"$task/status" 2>/dev/null
  done
  while read -r key v _; do
    case "$key" in
      VmRSS:) rss="$v" ;;
      VmHWM:) hwm="$v" ;;
      Threads:) threads="$v" ;;
    esac
  done <"/proc/$pid/status" 2>/dev/null
  [ -n "$threads" ] || return 1
  echo "$cpu $ctx $rss $hwm $threads $(date +%s%N)"
}

# One run of one client (a program, or the floor) in one cockpit.
run_once() {
  local program="$1" count="$2" client="$3" run="$4" work="$5"
  local name="${client_name[$program]}" i entry serial column variable format
  [ "$client" = floor ] && name=zrx-floor
  mkdir -p "$work"
  RANDOM=$((run * 1000 + count))
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  # Named objects of its own: another program on the machine (a test) holds the
  # single-instance mutex of the default folder.
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  unset APPDATA PROGRAMDATA
  local modules="$XDG_CONFIG_HOME/Korbane Limited/FSX Modules"
  mkdir -p "$modules"
  printf '%s\n' "$settings" >"$modules/$name.INI"
  write_script "$work/scenario.sim" "$name"
  local hosted=() command=("$build/${binary[$program]}")
  for entry in "${boards[@]}"; do
    hosted+=(--board "$entry")
  done
  if [ "$client" = floor ]; then
    command=("$floor")
    for entry in "${boards[@]}"; do
      command+=(--board "${entry#*:}")
    done
    for entry in "${keys[@]}"; do
      IFS='|' read -r serial column variable <<<"$entry"
      command+=(--key "$serial" "$column" "$variable")
    done
    for entry in "${shows[@]}"; do
      IFS='|' read -r serial column variable format <<<"$entry"
      command+=(--show "$serial" "$column" "$variable" "$format")
    done
  fi
  cockpit_start "$sim" --no-console "${hosted[@]}" --script "$work/scenario.sim" \
    --trace "$work/trace.txt" || fail "zrx-sim did not start"
  "${command[@]}" >"$work/client.out" 2>&1 &
  client_pid=$!
  local label="$name, $count panels, run $run"
  # The idle window: from the "idle" marker in the record, plus half a second.
  local waited=0
  until grep -qx idle "$COCKPIT_DIR/sim.log" 2>/dev/null; do
    kill -0 "$COCKPIT_PID" 2>/dev/null ||
      fail "$label: zrx-sim ended before the idle phase: $(tail -5 "$COCKPIT_DIR/sim.log")"
    if ! kill -0 "$client_pid" 2>/dev/null; then
      wait "$client_pid"
      fail "$label: the client ended early with $?: $(cat "$work/client.out")"
    fi
    sleep 0.05
    waited=$((waited + 1))
    [ "$waited" -lt 6000 ] || fail "$label: no idle phase within 300 s"
  done
  sleep 0.5
  local first second
  first="$(sample "$client_pid")" || fail "$label: the client is not running: $(cat "$work/client.out")"
  sleep "$idle"
  second="$(sample "$client_pid")" || fail "$label: the client ended during the idle phase"
  wait "$client_pid"
  local rc=$?
  client_pid=""
  cockpit_wait
  local sim_rc=$?
  cp "$COCKPIT_DIR/sim.log" "$work/sim.log"
  cockpit_clean
  [ "$rc" -eq 0 ] || fail "$label: the client ended with $rc: $(cat "$work/client.out")"
  [ "$sim_rc" -eq 0 ] || fail "$label: zrx-sim ended with $sim_rc: $(tail -20 "$work/sim.log")"
  awk -v program="$name" -f "$here/cockpit_trace.awk" "$work/trace.txt" >"$work/samples.txt"
  set -- $first $second
  # $1 cpu $2 ctx $3 rss $4 hwm $5 threads $6 ns | $7 cpu $8 ctx $9 rss $10 hwm $11 threads $12 ns
  awk -v c0="$1" -v x0="$2" -v n0="$6" -v c1="$7" -v x1="$8" -v rss="$9" -v hwm="${10}" \
    -v threads="${11}" -v n1="${12}" 'BEGIN {
      s = (n1 - n0) / 1e9
      printf "proc cpu_percent %.4f\n", (c1 - c0) / 1e9 / s * 100
      printf "proc wakeups_per_s %.2f\n", (x1 - x0) / s
      printf "proc rss_kib %d\n", rss
      printf "proc hwm_kib %d\n", hwm
      printf "proc threads %d\n", threads
    }' >>"$work/samples.txt"
  rm -f "$work/trace.txt"
  echo "$label: $(grep -c '^switch_to_call' "$work/samples.txt") presses, $(grep -c '^rows' "$work/samples.txt") changes" >&2
}

# "median p99 max count" of the numbers on standard input (p99: nearest rank), or "- - - 0".
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "- - - 0"; exit }
    p = int(0.99 * NR); if (p < 0.99 * NR) p++
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f %d\n", m, v[p], v[NR], NR }'
}

# The figures of one client in one cockpit over all runs, one "NAME VALUE" a line: latencies
# pooled, idle figures averaged over the runs (peak memory: the highest).
figures() {
  local dir="$1" kind
  for kind in switch_to_call data_to_first data_to_last; do
    set -- $(cat "$dir"/run*/samples.txt | awk -v k="$kind" '$1 == k { print $2 / 1000 }' | stats)
    echo "${kind}_median $1"
    echo "${kind}_p99 $2"
    echo "${kind}_max $3"
    echo "${kind}_count $4"
  done
  cat "$dir"/run*/samples.txt | awk '
    $1 == "rows" { sent += $2; needed += $3; changes++ }
    $1 == "idle" && $2 == "seconds" { idle_seconds += $3 }
    $1 == "idle" && $2 == "reports" { idle_reports += $3 }
    $1 == "proc" { sum[$2] += $3; n[$2]++; if ($3 > top[$2]) top[$2] = $3 }
    END {
      printf "rows_sent %d\nrows_needed %d\nrows_above %d\nchanges %d\n", sent, needed, sent - needed, changes
      printf "cpu_percent %.4f\nwakeups_per_s %.2f\n", sum["cpu_percent"] / n["cpu_percent"], sum["wakeups_per_s"] / n["wakeups_per_s"]
      printf "rss_kib %d\nhwm_kib %d\nthreads %d\n", sum["rss_kib"] / n["rss_kib"], top["hwm_kib"], top["threads"]
      printf "idle_reports_per_s %.2f\n", (idle_seconds > 0 ? idle_reports / idle_seconds : 0)
    }'
}

declare -A cockpit_title=([radio]="radio panels (COM1, COM2, NAV1, ADF1 by turns)"
                          [multiradio]="multi radio panels (COM1, COM2 by turns)"
                          [xpndr]="transponder panels (the code on the last)")
for count in $panel_counts; do
  for program in $programs; do
    cockpit "$program" "$count"
    for client in program floor; do
      for ((run = 1; run <= runs; run++)); do
        run_once "$program" "$count" "$client" "$run" "$results/$program-$count/$client/run$run"
      done
      figures "$results/$program-$count/$client" >"$results/$program-$count/$client.txt"
    done
  done
done

# One block per cockpit: the program, the floor, and the program's figure over the floor's.
block() {  # program count
  local dir="$results/$1-$2"
  printf '\n%s with %d %s, %d run(s)\n' "${client_name[$1]}" "$2" "${cockpit_title[$1]}" "$runs"
  awk '
    FNR == 1 { file++ }
    { v[file, $1] = $2 }
    function line(title, key,    a, b, r) {
      a = v[1, key]; b = v[2, key]
      r = (a != "-" && b != "-" && b + 0 > 0) ? sprintf("%.1f", a / b) : "-"
      printf "  %-42s %12s %12s %8s\n", title, a, b, r
    }
    END {
      printf "  %-42s %12s %12s %8s\n", "", "program", "floor", "ratio"
      line("key -> TransmitClientEvent, median ms", "switch_to_call_median")
      line("key -> TransmitClientEvent, p99 ms", "switch_to_call_p99")
      line("key -> TransmitClientEvent, max ms", "switch_to_call_max")
      line("data -> first row report, median ms", "data_to_first_median")
      line("data -> first row report, p99 ms", "data_to_first_p99")
      line("data -> first row report, max ms", "data_to_first_max")
      line("data -> digits complete, median ms", "data_to_last_median")
      line("data -> digits complete, p99 ms", "data_to_last_p99")
      line("row reports for the changes", "rows_sent")
      line("rows that changed (the minimum)", "rows_needed")
      line("row reports above the minimum", "rows_above")
      line("idle CPU, % of a core", "cpu_percent")
      line("idle wake-ups per second", "wakeups_per_s")
      line("idle row reports per second", "idle_reports_per_s")
      line("resident KiB at idle (VmRSS)", "rss_kib")
      line("peak resident KiB (VmHWM)", "hwm_kib")
      line("threads", "threads")
      line("presses timed", "switch_to_call_count")
      line("changes timed", "changes")
    }' "$dir/program.txt" "$dir/floor.txt"
}
for count in $panel_counts; do
  for program in $programs; do
    block "$program" "$count"
  done
done

# The summary: one line per cockpit, the floor's figure after each program figure.
printf '\nsummary (ms; idle CPU in %% of a core; program / floor)\n'
printf '%-15s %6s %17s %17s %11s %17s %15s %9s\n' program panels "key p99" "data p99" "rows above" "idle CPU %" "wake-ups/s" "RSS KiB"
for count in $panel_counts; do
  for program in $programs; do
    awk -v name="${client_name[$program]}" -v count="$count" '
      FNR == 1 { file++ }
      { v[file, $1] = $2 }
      function pair(key) { return v[1, key] " / " v[2, key] }
      END {
        printf "%-15s %6d %17s %17s %11s %17s %15s %9s\n", name, count, pair("switch_to_call_p99"),
               pair("data_to_first_p99"), v[1, "rows_above"], pair("cpu_percent"),
               sprintf("%.1f / %.1f", v[1, "wakeups_per_s"], v[2, "wakeups_per_s"]), v[1, "rss_kib"]
      }' "$results/$program-$count/program.txt" "$results/$program-$count/floor.txt"
  done
done

# How the program's cost grows with the cockpit: the most panels measured over the fewest.
set -- $panel_counts
fewest="$1" most="$1"
for count in "$@"; do
  [ "$count" -lt "$fewest" ] && fewest="$count"
  [ "$count" -gt "$most" ] && most="$count"
done
if [ "$most" != "$fewest" ]; then
  printf '
growth from %d to %d panels (the program; %d panels over %d)
' "$fewest" "$most" "$most" "$fewest"
  printf '%-15s %10s %10s %12s %12s %10s
' program "key p99" "data p99" "idle CPU" "wake-ups/s" "RSS"
  for program in $programs; do
    awk -v name="${client_name[$program]}" '
      FNR == 1 { file++ }
      { v[file, $1] = $2 }
      function ratio(key) {
        return (v[1, key] != "-" && v[2, key] != "-" && v[1, key] + 0 > 0) ? sprintf("%.2f", v[2, key] / v[1, key]) : "-"
      }
      END {
        printf "%-15s %10s %10s %12s %12s %10s\n", name, ratio("switch_to_call_p99"), ratio("data_to_first_p99"),
               ratio("cpu_percent"), ratio("wakeups_per_s"), ratio("rss_kib")
      }' "$results/$program-$fewest/program.txt" "$results/$program-$most/program.txt"
  done
fi

if [ "$check" = 1 ]; then
  problems=""
  for count in $panel_counts; do
    for program in $programs; do
      for client in program floor; do
        awk -v label="${client_name[$program]} ($client), $count panels" -v presses="$((runs * switches))" \
          -v changes="$((runs * changes))" '
          { v[$1] = $2 }
          END {
            if (v["switch_to_call_count"] != presses)
              printf "%s: %d of %d presses brought a call\n", label, v["switch_to_call_count"], presses
            if (v["changes"] != changes)
              printf "%s: %d of %d changes were seen on the panels\n", label, v["changes"], changes
            if (v["rows_above"] != 0)
              printf "%s: %d row reports above the minimum\n", label, v["rows_above"]
          }' "$results/$program-$count/$client.txt"
      done
    done
  done >"$results/problems.txt"
  if [ -s "$results/problems.txt" ]; then
    echo >&2
    cat "$results/problems.txt" >&2
    exit 1
  fi
fi
