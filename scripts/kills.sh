#!/usr/bin/env bash
# Kills at the worst moment, with SIGKILL (under wine the same: the process that runs the
# .exe is killed, and wine closes its handles as on TerminateProcess):
#   1. launch list: ZRX-RADIO /RegisterFSx or /UnregisterFSx (whichever changes the lists)
#      killed at a random moment, ROUNDS times, with two simulators installed; every launch
#      list must afterwards be the old or the new file, byte for byte, and a later run must
#      leave no temporary file behind;
#   2. the simulator killed while ZRX-RADIO, ZRX-MULTIRADIO, ZRX-XPNDR and SQUAWKRELAY run:
#      each ends within seconds with 0, and a fresh start of all of them works;
#   3. a module killed while it holds boards: the others go on, and a new start of it runs
#      and claims its boards again (natively: the claim is held again).
#
#   bash scripts/kills.sh [ROUNDS] [--seed N] [--build DIR] [--wine WINDOWS-BUILD] [--keep]
#
# ROUNDS (default 200) launch-list rounds; the simulator and module kills run ROUNDS/40 rounds
# each (at least 1). The seed (also KILLS_SEED) is printed. --build: the native build with
# zrx-sim and the programs (default build/native); --wine: the .exe programs of a windows-x64
# build under wine64 against the native zrx-sim of --build (they see no boards there). --keep
# leaves the run's folder for a look afterwards.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool=kills
source "$here/scripts/stress_common.sh"
stress_options "kills.sh [ROUNDS] [--seed N] [--build DIR] [--wine WINDOWS-BUILD] [--keep]" 200 \
  KILLS_SEED "$@"
rounds=$count
process_rounds=$(( (rounds + 39) / 40 ))

stress_stage
echo "kills: $rounds launch-list rounds, $process_rounds simulator and $process_rounds module kills, seed $seed ($([ -n "$wine_build" ] && echo "wine64: $wine_build" || echo "$build"))"

# ---- 1. The launch list ----
# Two simulators (FSX and Prepar3D); FSX's list holds another add-on that must survive.
if [ -n "$wine_build" ]; then
  wine reg add 'HKCU\Software\Microsoft\Microsoft Games\Flight Simulator\10.0' /v AppPath \
    /t REG_SZ /d 'C:\FSX\' /f >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\LockheedMartin\Prepar3D' /v AppPath /t REG_SZ /d 'C:\P3D\' /f \
      >/dev/null 2>&1 || { echo "kills: could not seed the registry" >&2; exit 1; }
else
  printf '%s\n' '[HKEY_CURRENT_USER\Software\Microsoft\Microsoft Games\Flight Simulator\10.0]' \
    '"AppPath"="C:\\FSX\\"' '' '[HKEY_CURRENT_USER\Software\LockheedMartin\Prepar3D]' \
    '"AppPath"="C:\\P3D\\"' >>"$XDG_CONFIG_HOME/zrx/registry.reg"
fi
lists=("$appdata/Microsoft/FSX/EXE.XML" "$appdata/Lockheed Martin/Prepar3D/EXE.XML")
mkdir -p "$(dirname "${lists[0]}")"
printf '%s\r\n' '<?xml version="1.0" encoding="Windows-1252"?>' \
  '<SimBase.Document Type="Launch" version="1,0">' '  <Descr>Launch</Descr>' \
  '  <Launch.Addon><Name>Weather Tool</Name><Path>C:\Tools\weather.exe</Path></Launch.Addon>' \
  '</SimBase.Document>' >"${lists[0]}"

# The temporary files a list's writer leaves in the list's folder.
leftovers() {
  local list
  for list in "${lists[@]}"; do
    find "$(dirname "$list")" -maxdepth 1 -type f -name "*EXE.XML.tmp*" 2>/dev/null
  done
}
# run_to_end OP: the registration run, not killed; it must end with 0.
run_to_end() {
  stress_start ZRX-RADIO "$1"
  wait "$pid"
  local rc=$?
  [ "$rc" -eq 0 ] || fault "ZRX-RADIO $1 ended with $rc: $(tail -n 5 "$root/ZRX-RADIO.out")"
}

# How long a run takes, so the kills fall anywhere from its start to a little after its end.
run_to_end /RegisterFSx
begin=$(date +%s%N)
run_to_end /UnregisterFSx
run_to_end /RegisterFSx
span_us=$(( ($(date +%s%N) - begin) / 2000 * 3 / 2 ))
grep -q "<Name>Weather Tool</Name>" "${lists[0]}" || fault "the other add-on is gone"
grep -q "<Name>ZRX-RADIO</Name>" "${lists[1]}" || fault "no entry in Prepar3D's list"

declare -A outcomes=([old]=0 [new]=0 [mixed]=0)
leftovers_seen=0
for round in $(seq "$rounds"); do
  [ "${#faults[@]}" -eq 0 ] || break
  # Always a change: registered in FSX's list, it unregisters, else it registers.
  op=/RegisterFSx
  grep -q "<Name>ZRX-RADIO</Name>" "${lists[0]}" && op=/UnregisterFSx
  for i in "${!lists[@]}"; do
    cp "${lists[$i]}" "$root/old$i"
  done
  delay_us=$(( (RANDOM * 32768 + RANDOM) % (span_us + 1) ))
  stress_start ZRX-RADIO "$op"
  sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [ -n "$(leftovers)" ] && leftovers_seen=$((leftovers_seen + 1))
  # Each list: the old file, or the new one that a whole run makes from the old.
  changed=0
  for i in "${!lists[@]}"; do
    cmp -s "${lists[$i]}" "$root/old$i" || changed=$((changed + 1))
  done
  if [ "$changed" -eq 0 ]; then
    outcomes[old]=$((outcomes[old] + 1))
    continue
  fi
  for i in "${!lists[@]}"; do
    cp "${lists[$i]}" "$root/killed$i"
    cp "$root/old$i" "${lists[$i]}"
  done
  run_to_end "$op"
  for i in "${!lists[@]}"; do
    if ! cmp -s "$root/killed$i" "$root/old$i" && ! cmp -s "$root/killed$i" "${lists[$i]}"; then
      fault "round $round ($op killed after $delay_us us): ${lists[$i]} is neither the old nor the new list: $(cat "$root/killed$i")"
    fi
    cp "$root/killed$i" "${lists[$i]}"
  done
  if [ "$changed" -eq "${#lists[@]}" ]; then
    outcomes[new]=$((outcomes[new] + 1))
  else
    outcomes[mixed]=$((outcomes[mixed] + 1))
  fi
done
# A later run tidies up after the killed ones and leaves a complete list.
run_to_end /RegisterFSx
[ -z "$(leftovers)" ] || fault "temporary files left after a later run: $(leftovers)"
grep -q "<Name>ZRX-RADIO</Name>" "${lists[0]}" && grep -q "<Name>Weather Tool</Name>" "${lists[0]}" \
  || fault "the last run did not leave both entries: $(cat "${lists[0]}")"
echo "launch list: ${round:-0} rounds killed within ${span_us} us of the start: ${outcomes[old]} left both lists old, ${outcomes[new]} both new, ${outcomes[mixed]} one new and one old; temporary files seen after $leftovers_seen kills, $(leftovers | wc -l) after a later run"

[ "${#faults[@]}" -eq 0 ] || { echo "kills: ${#faults[@]} fault(s); replay with --seed $seed"; exit 1; }

# ---- 2. and 3. The simulator and the modules ----
printf '[Misc]\r\nDebug=1\r\n[Config]\r\n00000A10=0\r\n' >"$modules/ZRX-RADIO.INI"
sim_round=0
# A fresh simulator with its boards, and every program not running started; then each
# connects and (natively) shows the simulator's data.
cockpit_up() {
  sim_round=$((sim_round + 1))
  mkfifo "$root/console$sim_round"
  exec {console}<>"$root/console$sim_round"
  zrx_sim_start "$sim" "$root/sim$sim_round.log" --board radio:00000A10 \
    --board multiradio:3318000A --board transponder:0000B305 <"$root/console$sim_round" \
    || { fault "zrx-sim did not start"; return 1; }
  local name
  for name in "${names[@]}"; do
    if [ -z "${pids[$name]:-}" ]; then
      stress_start "$name"
      pids[$name]=$pid
    fi
  done
  say "limit 120000"
  for name in "${names[@]}"; do
    say "wait client $name"
  done
  say "event SimStart" "set AVIONICS MASTER SWITCH = 1"
  probe "up $sim_round" "${names[@]}"
}
say() { printf '%s\n' "$@" >&"$console"; }
# probe TAG NAME...: each named program answers: natively its panel shows a datum and a key
# reaches the simulator (SQUAWKRELAY: IDENT reaches FSUIPC); under wine its About item.
probe_count=0
probe() {
  local tag="$1" name code
  shift
  probe_count=$((probe_count + 1))
  code="$((1 + probe_count % 7))$((probe_count % 8))$((probe_count / 8 % 8))0"
  say "echo kills probe $tag begins"
  for name in "$@"; do
    if [ -n "$wine_build" ]; then
      say "menu $name > About..." "wait call $name: SimConnect_Text"
      continue
    fi
    case "$name" in
      ZRX-RADIO) say "set COM STANDBY FREQUENCY:1 = 118 MHz" 'wait display 00000A10 5 5 "118.00"' \
        "press 00000A10 30" "wait 60" "release 00000A10 30" 'wait display 00000A10 5 5 "118.02"' ;;
      ZRX-MULTIRADIO) say "set COM STANDBY FREQUENCY:2 = 121.9 MHz" "release 3318000A 3" \
        "press 3318000A 4" 'wait display 3318000A 6 6 "121.900"' "press 3318000A 14" "wait 60" \
        "release 3318000A 14" 'wait display 3318000A 6 6 "121.925"' "release 3318000A 4" "press 3318000A 3" ;;
      ZRX-XPNDR) say "set TRANSPONDER CODE:1 = 0x$code" "wait display 0000B305 1 4 \"$code\"" ;;
      SQUAWKRELAY)
        # IDENT reaches it only through ZRX-XPNDR; without that, its About item.
        if [ -z "${pids[ZRX-XPNDR]:-}" ]; then
          say "menu SQUAWKRELAY > About..." "wait call SQUAWKRELAY: SimConnect_Text"
          continue
        fi
        say "press 0000B305 12" "wait fsuipc 0x7B93 ← 01" "release 0000B305 12" \
        "wait fsuipc 0x7B93 ← 00" ;;
    esac
  done
  say "echo kills probe $tag ends"
  local log="$root/sim$sim_round.log" tries
  for tries in $(seq 1800); do
    grep -qF "kills probe $tag ends" "$log" && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF "kills probe $tag ends" "$log" || { fault "probe $tag did not end"; return 1; }
  local given_up
  given_up="$(awk -v tag="kills probe $tag begins" 'index($0, tag) { on = 1 } on && /gave up waiting/' "$log")"
  [ -z "$given_up" ] || { fault "probe $tag: $given_up"; return 1; }
}
# ended_with NAME SECONDS: the program ends within SECONDS, with 0.
ended_with() {
  local name="$1" rc
  if ! ends_within "${pids[$name]}" "$2"; then
    fault "$name still runs $2 s after $3"
    return 1
  fi
  wait "${pids[$name]}"
  rc=$?
  unset "pids[$name]"
  [ "$rc" -eq 0 ] || fault "$name ended with $rc after $3: $(tail -n 5 "$root/$name.out")"
}
# The holders of a named object: the programs whose descriptors lead to its file.
holders() {
  local file="$1" name fd
  for name in "${!pids[@]}"; do
    for fd in /proc/"${pids[$name]}"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$file" ] && echo "$name" && break
    done
  done
}

cockpit_up
for round in $(seq "$process_rounds"); do
  [ "${#faults[@]}" -eq 0 ] || break
  # 2. The simulator killed while boards come and go and keys are pressed.
  say "unplug 00000A10" "press 0000B305 11" "release 0000B305 11" "plug 00000A10" \
    "set COM ACTIVE FREQUENCY:1 = 122.8 MHz"
  sleep "0.$((RANDOM % 10))"
  kill -9 "$sim_pid"
  wait "$sim_pid" 2>/dev/null
  sim_pid=""
  exec {console}>&-
  for name in "${names[@]}"; do
    ended_with "$name" 20 "the simulator was killed"
  done
  [ "${#faults[@]}" -eq 0 ] || break
  cockpit_up || break

  # 3. A module killed while it holds boards; the others go on; a new start takes them again.
  victim="$(printf '%s\n' ZRX-RADIO ZRX-MULTIRADIO ZRX-XPNDR | sed -n "$((1 + RANDOM % 3))p")"
  claims=()
  if [ -z "$wine_build" ]; then
    for fd in /proc/"${pids[$victim]}"/fd/*; do
      target="$(readlink "$fd" 2>/dev/null)"
      case "$target" in *Locked*) claims+=("$target") ;; esac
    done
    [ "${#claims[@]}" -gt 0 ] || fault "$victim holds no board claim before the kill"
  fi
  say "unplug 0000B305" "plug 0000B305"
  sleep "0.$((RANDOM % 10))"
  kill -9 "${pids[$victim]}"
  wait "${pids[$victim]}" 2>/dev/null
  unset "pids[$victim]"
  others=()
  for name in "${names[@]}"; do
    [ "$name" = "$victim" ] || others+=("$name")
  done
  probe "without $victim $round" "${others[@]}"
  stress_start "$victim"
  pids[$victim]=$pid
  say "wait client $victim"
  probe "$victim again $round" "$victim"
  for claim in "${claims[@]}"; do
    [ -n "$(holders "$claim")" ] || fault "nobody claims ${claim##*/} after $victim started again"
  done
  [ "${#faults[@]}" -eq 0 ] && echo "round $round: the simulator killed, every program ended and started again; $victim killed${claims[*]:+ holding ${#claims[@]} claims}, the others went on, it started again$([ -n "${claims[*]}" ] && echo " and claimed them")"
done
# The end: every program ends with the simulator's quit.
if [ -n "${sim_pid:-}" ]; then
  say quit
  wait "$sim_pid"
  sim_pid=""
  for name in "${names[@]}"; do
    [ -n "${pids[$name]:-}" ] && ended_with "$name" 60 "the simulator quit"
  done
fi
sanitizer_faults
echo "seed $seed"
if [ "${#faults[@]}" -ne 0 ]; then
  echo "kills: ${#faults[@]} fault(s); replay with --seed $seed"
  exit 1
fi
echo "kills: passed"
