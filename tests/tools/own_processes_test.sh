#!/usr/bin/env bash
# tools/lib/own-processes: the Xvfb a pid file names is ended only while the PID is still
# an Xvfb of the run's prefix; a PID the system has given to another program, or an Xvfb
# of another prefix, is left running. A Wine program is this prefix's only when its
# environment names the prefix.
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
  for _ in $(seq 50); do [ -r "/proc/$pid/environ" ] && grep -qz WINEPREFIX "/proc/$pid/environ" && break; sleep 0.1; done
  zp_stop_own_xvfb "$scratch/pid" 2>/dev/null
  sleep 0.2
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
check "this shell is no Wine program" '! zp_wine_of_prefix $$'

[ $failures = 0 ] && echo "own_processes_test: all cases passed"
exit $((failures > 0))
