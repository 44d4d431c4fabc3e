#!/usr/bin/env bash
# Hot-plug soak: zrx-sim with two radio panels, a multi radio panel and a transponder panel;
# ZRX-RADIO, ZRX-MULTIRADIO, ZRX-XPNDR and SQUAWKRELAY run at once and share the boards.
# Every cycle pulls out a random board, works keys on the others, changes the simulator's
# data and plugs the board back; now and then the avionics, the simulation, the receiver
# window and FSUIPC go off and on. Afterwards every program must still answer and end with
# the simulator. It prints, per program, threads, open files, sockets, named objects and
# resident memory at the start and at the end, and exits non-zero on any crash, hang,
# sanitizer report or growth of threads, files, sockets or named objects.
#
#   bash scripts/soak.sh [CYCLES] [--seed N] [--build DIR] [--wine WINDOWS-BUILD] [--keep]
#
# CYCLES defaults to 1000; the seed (also SOAK_SEED) is printed, so a run can be replayed.
# --build: the native build with the programs and zrx-sim (default build/native; an ASan
# build reports into the programs' stderr). --wine: the real .exe programs of a windows-x64
# build under wine64 (each with the stand-in SimConnect.dll) against the native zrx-sim of
# --build. The Windows programs see no boards there (no stand-in HID on wine), so that soak
# churns the simulator (start/stop, avionics, data) while boards come and go unseen on the
# host, and its probe is each program's About menu answered.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool=soak
source "$here/scripts/stress_common.sh"
stress_options "soak.sh [CYCLES] [--seed N] [--build DIR] [--wine WINDOWS-BUILD] [--keep]" 1000 \
  SOAK_SEED "$@"
cycles=$count
stress_stage
objects="$XDG_RUNTIME_DIR/zrx-objects"

# The panels set up on an earlier flight: 00000A10 is COM1, 00000A11 NAV1.
printf '[Config]\r\n00000A10=0\r\n00000A11=2\r\n' >"$modules/ZRX-RADIO.INI"

boards=(00000A10 00000A11 3318000A 0000B305)
echo "soak: $cycles cycles, seed $seed ($([ -n "$wine_build" ] && echo "wine64: $wine_build" || echo "$build"))"
cockpit_start "$sim" --board radio:00000A10 --board radio:00000A11 --board multiradio:3318000A \
  --board transponder:0000B305 || exit 1
log="$COCKPIT_DIR/sim.log"
say() { printf '%s\n' "$@" >&"$COCKPIT_CONSOLE_FD"; }

# Each program as the simulator starts it: from its own folder, output kept.
for name in "${names[@]}"; do
  stress_start "$name"
  pids[$name]=$pid
done

# The process of a program that /proc shows (under wine, the process running the .exe).
declare -A procs=()
find_proc() {
  local name="$1" pid cmd
  if [ -z "$wine_build" ]; then
    procs[$name]="${pids[$name]}"
    return
  fi
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    cmd="$( { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
    case "$cmd" in
      *"$name.exe"*) [ "$(stat -c %u "/proc/$pid")" = "$(id -u)" ] && procs[$name]=$pid ;;
    esac
  done
}

# figures NAME: threads, files, sockets, named objects and resident kB of the program.
figures() {
  local pid="${procs[$1]:-}" fd target files=0 sockets=0 held=0 threads rss
  if [ -z "$pid" ] || [ ! -d "/proc/$pid" ]; then
    echo "- - - - -"
    return
  fi
  threads="$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)"
  rss="$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)"
  for fd in /proc/"$pid"/fd/*; do
    target="$(readlink "$fd" 2>/dev/null)" || continue
    case "$target" in
      socket:*) sockets=$((sockets + 1)) ;;
      "$objects"/*) held=$((held + 1)) ;;
      /*) files=$((files + 1)) ;;
    esac
  done
  [ -n "$wine_build" ] && held="-"
  echo "$threads $files $sockets $held $rss"
}

# Waits until the simulator's record holds TEXT after byte OFFSET, at most SECONDS.
mark_offset=0
wait_mark() {
  local text="$1" seconds="$2" tries
  for tries in $(seq $((seconds * 20))); do
    if tail -c +"$((mark_offset + 1))" "$log" 2>/dev/null | grep -qF -- "$text"; then
      mark_offset=$(stat -c %s "$log")
      return 0
    fi
    kill -0 "$COCKPIT_PID" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# The board changes a panel program has taken notice of: every interface that comes or goes
# gives one notice, and a board has two interfaces.
declare -A notice_names=([ZRX-RADIO]=ZRX-RADIO [ZRX-MULTIRADIO]="Multi Radio" [ZRX-XPNDR]=ZRX-XPNDR)
notices() { grep -cF "\"${notice_names[$1]} detected a new Vantrel controller" "$log"; }
# keep_up CHANGES SECONDS: until every panel program has noticed that many arrivals. Pulling
# boards faster than the programs take them again would only pile up notices, so the soak
# stays at most a few cycles ahead of the slowest.
keep_up() {
  local want="$1" seconds="$2" name tries behind
  for tries in $(seq $((seconds * 10))); do
    behind=""
    for name in "${!notice_names[@]}"; do
      [ -n "${ended[$name]:-}" ] && continue
      [ "$(notices "$name")" -ge "$want" ] || behind="$name"
    done
    [ -z "$behind" ] && return 0
    sleep 0.1
  done
  fault "$behind noticed only $(notices "$behind") of $want board arrivals in $seconds s (hang?)"
  return 1
}

# Every program still runs; a crashed one is a fault (its exit code and output kept).
declare -A ended=()
check_alive() {
  local name rc
  for name in "${names[@]}"; do
    [ -n "${ended[$name]:-}" ] && continue
    if ! kill -0 "${pids[$name]}" 2>/dev/null; then
      wait "${pids[$name]}"
      rc=$?
      ended[$name]=$rc
      fault "$name ended during the soak with exit code $rc: $(tail -n 20 "$root/$name.out")"
    fi
  done
}

# Which key of each selector is down, so a turn releases it first.
selector=3  # the multi radio panel's channel (3 = COM1)
mode=17     # the transponder's mode selector (17 = OFF)
status=22   # its status selector (22 = STBY)
declare -A plugged=([00000A10]=1 [00000A11]=1 [3318000A]=1 [0000B305]=1)
sim_running=0
avionics=1

tap() { say "press $1 $2" "wait $((20 + RANDOM % 60))" "release $1 $2"; }
pick() {
  local options=("$@")
  echo "${options[RANDOM % ${#options[@]}]}"
}
work_keys() {
  local serial="$1"
  case "$serial" in
    00000A1?) tap "$serial" "$(pick 1 29 30 31 32)" ;;
    3318000A)
      if [ $((RANDOM % 4)) -eq 0 ]; then
        local next=$((3 + RANDOM % 6))
        say "release $serial $selector" "press $serial $next"
        selector=$next
      else
        tap "$serial" "$(pick 1 13 14 15 16)"
      fi
      ;;
    0000B305)
      case $((RANDOM % 6)) in
        0) local next=$((17 + RANDOM % 5)); say "release $serial $mode" "press $serial $next"; mode=$next ;;
        1) local next=$((22 + RANDOM % 3)); say "release $serial $status" "press $serial $next"; status=$next ;;
        *) tap "$serial" "$(pick 1 2 3 4 5 6 7 8 11 12)" ;;
      esac
      ;;
  esac
}
change_data() {
  case $((RANDOM % 5)) in
    0) say "set COM STANDBY FREQUENCY:1 = $((118000 + 25 * (RANDOM % 720))) Khz" ;;
    1) say "set COM ACTIVE FREQUENCY:2 = $((118000 + 25 * (RANDOM % 720))) Khz" ;;
    2) say "set NAV STANDBY FREQUENCY:1 = $((108000 + 50 * (RANDOM % 200))) Khz" ;;
    3) say "set TRANSPONDER CODE:1 = 0x$((RANDOM % 8))$((RANDOM % 8))$((RANDOM % 8))$((RANDOM % 8))" ;;
    4) say "set ADF ACTIVE FREQUENCY:1 = $((200 + RANDOM % 1500)) Khz" ;;
  esac
}

# The probe: what a panel shows follows the simulator, and a key reaches it. Natively every
# program's answer is seen on a panel or in FSUIPC; under wine every program answers its
# About menu item.
probe() {
  local tag="$1" name
  say "limit 30000" "echo soak probe $tag begins"
  if [ -n "$wine_build" ]; then
    for name in "${names[@]}"; do
      say "menu $name > About..." "wait call $name: SimConnect_Text"
    done
  else
    say "set COM ACTIVE FREQUENCY:1 = 121.5 MHz" "set COM STANDBY FREQUENCY:1 = 118 MHz" \
      "set NAV ACTIVE FREQUENCY:1 = 110.5 MHz" "set NAV STANDBY FREQUENCY:1 = 113.9 MHz" \
      "set TRANSPONDER CODE:1 = 0x4721" \
      'wait display 00000A10 0 10 "121.50118.00"' 'wait display 00000A11 0 10 "110.50113.90"' \
      'wait display 3318000A 0 12 "121.500118.000"' 'wait display 0000B305 1 4 "4721"'
    # A knob of each radio panel kind, a squawk keyed in, IDENT through SQUAWKRELAY.
    say "press 00000A10 30" "wait 60" "release 00000A10 30" \
      "wait var COM STANDBY FREQUENCY:1 = 118025" 'wait display 00000A10 0 10 "121.50118.02"' \
      "press 3318000A 14" "wait 60" "release 3318000A 14" \
      "wait var COM STANDBY FREQUENCY:1 = 118050" 'wait display 3318000A 0 12 "121.500118.050"'
    say "press 0000B305 11" "wait 60" "release 0000B305 11" 'wait display 0000B305 1 4 "----"'
    local digit
    for digit in 2 3 4 5; do
      say "press 0000B305 $digit" "wait 60" "release 0000B305 $digit" "wait 60"
    done
    say "wait var TRANSPONDER CODE:1 = 0x1234" 'wait display 0000B305 1 4 "1234"' \
      "press 0000B305 12" "wait fsuipc 0x7B93 ← 01" "release 0000B305 12" "wait fsuipc 0x7B93 ← 00"
  fi
  say "echo soak probe $tag ends"
  if ! wait_mark "soak probe $tag ends" 300; then
    fault "the $tag probe did not end (zrx-sim hangs?)"
    return
  fi
  local given_up
  given_up="$(awk -v tag="soak probe $tag begins" 'index($0, tag) { on = 1 } on && /gave up waiting/' "$log")"
  [ -z "$given_up" ] || fault "the $tag probe: $given_up"
}

# Start: every program connected, the simulation running, the panels showing.
say "limit 120000"
for name in "${names[@]}"; do
  say "wait client $name"
done
say "echo soak programs connected"
wait_mark "soak programs connected" 180 || fault "not every program connected: $(tail -n 20 "$log")"
say "event SimStart" "set AVIONICS MASTER SWITCH = 1"
sim_running=1
[ "${#faults[@]}" -eq 0 ] && probe start
declare -A before=()
for name in "${names[@]}"; do
  find_proc "$name"
  before[$name]="$(figures "$name")"
done
objects_before="$(ls "$objects" 2>/dev/null | wc -l)"
check_alive

lag=3
arrivals=0
if [ -z "$wine_build" ]; then
  arrivals="$(notices ZRX-RADIO)"
  for name in ZRX-MULTIRADIO ZRX-XPNDR; do
    [ "$(notices "$name")" -eq "$arrivals" ] || fault "the programs saw different arrivals at the start"
  done
fi
started=$(date +%s)
for cycle in $(seq "$cycles"); do
  [ "${#faults[@]}" -eq 0 ] || break
  board="$(pick "${boards[@]}")"
  say "unplug $board"
  plugged[$board]=0
  for _ in $(seq $((1 + RANDOM % 3))); do
    other="$(pick "${boards[@]}")"
    [ "${plugged[$other]}" = 1 ] && work_keys "$other"
  done
  change_data
  say "wait $((RANDOM % 200))" "plug $board" "wait $((RANDOM % 150))"
  plugged[$board]=1
  case $((RANDOM % 40)) in
    0) say "raise TOGGLE_AVIONICS_MASTER" "wait $((RANDOM % 300))" "raise TOGGLE_AVIONICS_MASTER" ;;
    1) say "event SimStop" "wait $((RANDOM % 300))" "event SimStart" ;;
    2) say "receiver off" "wait $((RANDOM % 200))" "receiver on" ;;
    3) say "fsuipc off" "wait $((RANDOM % 200))" "fsuipc on" ;;
  esac
  say "echo soak cycle $cycle"
  wait_mark "soak cycle $cycle" 120 || fault "cycle $cycle did not end (zrx-sim hangs?)"
  check_alive
  [ -n "$wine_build" ] || [ "$cycle" -le "$lag" ] || keep_up $((arrivals + 2 * (cycle - lag))) 120
  if [ $((cycle % 100)) -eq 0 ]; then
    echo "soak: $cycle cycles ($(($(date +%s) - started)) s)"
  fi
done
echo "soak: ${cycle:-0} cycles in $(($(date +%s) - started)) s"

# The end: every key let go, the selectors back where the probe wants them, a pause for the
# programs to take the boards again, then the probe and the figures.
say "release 3318000A $selector" "press 3318000A 3" "release 0000B305 $mode" "press 0000B305 17" \
  "release 0000B305 $status" "press 0000B305 22" "receiver on" "fsuipc on" \
  "set AVIONICS MASTER SWITCH = 1"
if [ -z "$wine_build" ] && [ "${#faults[@]}" -eq 0 ]; then
  keep_up $((arrivals + 2 * ${cycle:-0})) 300
fi
say "wait 2000"
[ "${#faults[@]}" -eq 0 ] && probe end
check_alive
declare -A after=()
for name in "${names[@]}"; do
  after[$name]="$(figures "$name")"
done
objects_after="$(ls "$objects" 2>/dev/null | wc -l)"

# Every program ends with the simulator's quit.
quit_at=$(date +%s)
cockpit_stop
sim_rc=$?
sim_pid=""
[ "$sim_rc" -eq 0 ] || fault "zrx-sim ended with $sim_rc"
for name in "${names[@]}"; do
  [ -n "${ended[$name]:-}" ] && continue
  if ends_within "${pids[$name]}" 60; then
    wait "${pids[$name]}"
    rc=$?
    ended[$name]=$rc
    [ "$rc" -eq 0 ] || fault "$name ended with $rc after the simulator quit: $(tail -n 20 "$root/$name.out")"
  else
    fault "$name still runs 60 s after the simulator quit (hang)"
  fi
done
ended_in=$(($(date +%s) - quit_at))
objects_left="$(ls "$objects" 2>/dev/null | wc -l)"
sanitizer_faults

# The figures, and growth that means a leak: more threads, files, sockets or named objects
# at the end than at the start, in the same state (every board plugged and taken). Resident
# memory is told, not judged (allocators and ASan's quarantine keep what they freed).
echo
printf '%-15s %-27s %-27s\n' "program" "start: thr files sock obj kB" "end: thr files sock obj kB"
for name in "${names[@]}"; do
  read -r t0 f0 s0 o0 r0 <<<"${before[$name]}"
  read -r t1 f1 s1 o1 r1 <<<"${after[$name]}"
  printf '%-15s %3s %5s %4s %3s %8s    %3s %5s %4s %3s %8s\n' "$name" "$t0" "$f0" "$s0" "$o0" "$r0" \
    "$t1" "$f1" "$s1" "$o1" "$r1"
  for pair in "threads $t0 $t1" "files $f0 $f1" "sockets $s0 $s1" "named objects $o0 $o1"; do
    set -- $pair
    local_what="$1"
    [ "$1" = named ] && { local_what="named objects"; shift; }
    if [ "$2" != "-" ] && [ "$3" != "-" ] && [ "$3" -gt "$2" ]; then
      fault "$name: $local_what grew from $2 to $3"
    fi
  done
done
echo "named-object files: $objects_before at the start, $objects_after at the end, $objects_left after every program ended"
echo "every program ended within $ended_in s of the simulator's quit"
echo "seed $seed"
if [ "${#faults[@]}" -ne 0 ]; then
  echo "soak: ${#faults[@]} fault(s); replay with --seed $seed"
  exit 1
fi
echo "soak: passed"
