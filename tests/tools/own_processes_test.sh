#!/usr/bin/env bash
# tools/lib/own-processes: the Xvfb a pid file names is ended only while the PID is still
# an Xvfb of the run's prefix; a PID the system has given to another program, or an Xvfb
# of another prefix, is left running. A Wine program is this prefix's only when its
# environment names the prefix, and not every process whose environment names it is a Wine
# program. zp_start_xvfb starts a screen that zp_stop_own_xvfb ends. zp_free_host picks
# loopback addresses no socket holds.
set -u
. "$1"
scratch=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }

# A stand-in "Xvfb": sleep under that name, started with a prefix in its environment.
cp "$(command -v sleep)" "$scratch/Xvfb"
start() {  # start PROGRAM PREFIX: its PID in $scratch/pid
  WINEPREFIX=$2 setsid "$1" 600 </dev/null >/dev/null 2>&1 &
  pids+=($!)
  echo $! >"$scratch/pid"
}
export WINEPREFIX=$scratch/prefix

# case: program | its prefix | ended
cases=(
  "$scratch/Xvfb|$scratch/prefix|yes"
  "$scratch/Xvfb|$scratch/another-prefix|no"
  "$(command -v sleep)|$scratch/prefix|no"
)
for c in "${cases[@]}"; do
  IFS='|' read -r program prefix ended <<<"$c"
  start "$program" "$prefix"
  pid=$(cat "$scratch/pid")
  for _ in $(seq 600); do [ -r "/proc/$pid/environ" ] && grep -qz WINEPREFIX "/proc/$pid/environ" && break; sleep 0.1; done
  zp_stop_own_xvfb "$scratch/pid" 2>/dev/null  # waits for the end of what it ends
  if [ "$ended" = yes ]; then
    check "$(basename "$program") of $(basename "$prefix") is ended" '! kill -0 "$pid" 2>/dev/null || [ "$(ps -o stat= -p "$pid")" = Z ]'
  else
    check "$(basename "$program") of $(basename "$prefix") is left running" 'kill -0 "$pid" 2>/dev/null'
  fi
  check "the pid file is gone after the stop" '[ ! -e "$scratch/pid" ]'
done

# A PID file naming a PID that no process has, or no number at all, is no Xvfb of ours.
echo 999999999 >"$scratch/pid"
check "a PID no process has is not ours" '! zp_own_xvfb "$scratch/pid" >/dev/null'
echo "x" >"$scratch/pid"
check "a pid file without a number is not ours" '! zp_own_xvfb "$scratch/pid" >/dev/null'
# A process whose environment names the prefix is still no Wine program of it.
start "$(command -v sleep)" "$scratch/prefix"
pid=$(cat "$scratch/pid")
for _ in $(seq 600); do grep -qsz WINEPREFIX "/proc/$pid/environ" && break; sleep 0.1; done
check "the prefix's sleep is of the prefix" 'zp_of_prefix "$pid"'
check "the prefix's sleep is no Wine program" '! zp_wine_of_prefix "$pid"'

# The run's own screen: zp_start_xvfb writes its PID and display, the display answers, and
# zp_stop_own_xvfb ends it.
mkdir "$scratch/screen"
if zp_start_xvfb "$scratch/screen" "$scratch/screen/xvfb.log"; then
  pid=$(cat "$scratch/screen/xvfb.pid")
  pids+=("$pid")
  check "the display is named (got $(cat "$scratch/screen/display"))" \
    'grep -qx ":[0-9]*" "$scratch/screen/display"'
  check "the display answers" 'DISPLAY=$(cat "$scratch/screen/display") xwininfo -root >/dev/null 2>&1'
  check "the Xvfb started is this run's" '[ "$(zp_own_xvfb "$scratch/screen/xvfb.pid")" = "$pid" ]'
  zp_stop_own_xvfb "$scratch/screen/xvfb.pid"
  check "the Xvfb started is ended by the stop" '! kill -0 "$pid" 2>/dev/null'
else
  check "zp_start_xvfb starts Xvfb ($(cat "$scratch/screen/xvfb.log"))" false
fi

# zp_free_host: the same seed gives the same number while nothing changes, and a number
# whose address on one of the networks a socket of this machine holds (UDP or a TCP
# listener) is not chosen.
nets=(127.0.3 127.0.4 127.0.5)
n1=$(zp_free_host "$scratch/demo" "${nets[@]}")
check "a host number from 10 to 149 (got $n1)" '[ "$n1" -ge 10 ] && [ "$n1" -le 149 ]'
check "the same again for the same seed" '[ "$(zp_free_host "$scratch/demo" "${nets[@]}")" = "$n1" ]'
hold() {  # hold udp|tcp ADDRESS: a socket bound there, until the test ends
  python3 -c 'import socket, sys, time
kind = socket.SOCK_DGRAM if sys.argv[1] == "udp" else socket.SOCK_STREAM
s = socket.socket(socket.AF_INET, kind)
s.bind((sys.argv[2], 0))
if kind == socket.SOCK_STREAM:
    s.listen()
print("bound", flush=True)
time.sleep(60)' "$1" "$2" >"$scratch/held" &
  pids+=($!)
  for _ in $(seq 600); do [ -s "$scratch/held" ] && break; sleep 0.1; done
  rm -f "$scratch/held"
}
hold udp "127.0.4.$n1"
n2=$(zp_free_host "$scratch/demo" "${nets[@]}")
check "an address held by a UDP socket is not chosen (got $n2 again)" '[ -n "$n2" ] && [ "$n2" != "$n1" ]'
hold tcp "127.0.5.$n2"
n3=$(zp_free_host "$scratch/demo" "${nets[@]}")
check "nor one held by a TCP listener (got $n3)" '[ -n "$n3" ] && [ "$n3" != "$n1" ] && [ "$n3" != "$n2" ]'

[ $failures = 0 ] && echo "own_processes_test: all cases passed"
exit $((failures > 0))
