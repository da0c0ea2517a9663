#!/usr/bin/env bash
# run_interrupt_test.sh TOOLS_RUN X64_TREE: a start of tools/run interrupted as Ctrl-C
# interrupts it (SIGINT to its whole process group), or ended by SIGTERM (to its group, or
# to its PID alone), once it has started the demo's screen, its Wine and its simulated
# printers: it says that it was interrupted and that it stopped the demo, and no process of
# the demo is left. While the start runs, a verb that talks to the demo says that a start
# is under way and sends nothing. A whole start shows the agent's own line after the
# script's prefix; on a terminal, printers and stop show Wine's output without cursor
# codes; a check and a restart-agent ended by SIGTERM to their PIDs say so and what they
# leave; a stop leaves no file of the lock holder or the screen. Afterwards every verb
# answers that the demo is not running, as after tools/run stop. Every wait here is for a state (a PID file written, a process ended); its bound
# only says that the start hung, far past a start on a busy machine (a fresh prefix's
# first start among them).
# The test runs while the Wine tests run (it requires their test bed), as a person's
# tools/run may: the test bed's display file is there, and a start without DISPLAY puts
# the demo on a screen of its own all the same, never on the test bed's screen.
# The demo is a scratch one (its own build root, prefix, screen and addresses); its programs
# are those of the x64 tree the test belongs to (the build root's x64 is a link to it).
set -u
run=$1
x64=$(cd "$2" && pwd)
scratch=$(mktemp -d)
mkdir "$scratch/build"
ln -s "$x64" "$scratch/build/x64"
demo=$scratch/build/demo
export WINEPREFIX=$demo/prefix
. "$(dirname "$run")/lib/own-processes"
# Whatever of the scratch demo still runs at the end is ended by its PID.
trap 'for p in $(zp_prefix_pids); do kill -KILL "$p" 2>/dev/null; done; rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }
# What a start said and the last messages of the demo's Wine programs (the scratch demo
# goes at the end), shown after a round with a failed check.
show_start() {
  local file
  for file in "$scratch/out" "$scratch/err" "$demo/wine.log"; do
    [ -s "$file" ] || continue
    echo "---- $1: the end of $(basename "$file") ($file)" >&2
    tail -n 40 "$file" >&2
  done
}
# A process of the demo whose command line holds this text. The PIDs are read before the
# grep that looks starts: it runs in the prefix's name too, and would find its own text.
runs_named() {
  local pids
  pids=$(zp_prefix_pids | paste -sd, -)
  grep -q "$1" < <(ps -o args= -p "$pids" 2>/dev/null)
}
# The demo's Wine programs (the loader's processes, not the wineserver) that run with their
# addresses laid out at random (no ADDR_NO_RANDOMIZE, 0x0040000, in their personality), as
# "PID program" lines. Such a process's heap may lie over the page Wine maps at a fixed
# address in every process, and then it cannot start.
randomised_wine() {
  local pid persona
  for pid in $(zp_prefix_pids); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/lib/wine/wine64 ] || continue
    persona=$(cat "/proc/$pid/personality" 2>/dev/null) || continue
    (( 0x$persona & 0x0040000 )) || echo "$pid $(tr -s '\0 ' '  ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}

# interrupt SIGNAL TO STATUS SAYS: a start, in a process group of its own (Ctrl-C reaches a
# whole group; SIGINT as a terminal leaves it, where a background job of a script would
# start with it ignored), gets SIGNAL once the simulated SNMP printer, the last simulated
# printer it starts, runs: TO its group (as Ctrl-C or a bounded run sends it) or to its PID
# (as "kill PID" sends it); meanwhile a control command to the network printer is refused
# as a start is under way. The start exits with STATUS, says SAYS and that it stopped the
# demo, and nothing of the demo is left.
interrupt() {
  local signal=$1 to=$2 status=$3 says=$4 start deadline rc=0 failed=$failures
  setsid env --default-signal=INT -u DISPLAY ZP_BUILD_ROOT="$scratch/build" ZP_JOBS=2 \
    "$run" >"$scratch/out" 2>"$scratch/err" </dev/null &
  start=$!
  deadline=$((SECONDS + 1500))
  until [ -s "$demo/snmp-printer/snmpd.pid" ] || ! kill -0 $start 2>/dev/null ||
        [ $SECONDS -ge $deadline ]; do
    sleep 0.2
  done
  check "$signal: the start got as far as the simulated SNMP printer (out: $(tail -n 5 "$scratch/out"); err: $(tail -n 5 "$scratch/err"))" \
    '[ -s "$demo/snmp-printer/snmpd.pid" ]'
  check "$signal: the demo's screen, Wine and simulated printers run before it" \
    'runs_named Xvfb && runs_named wineserver && runs_named xkd_printer.py && runs_named dqtp_printer.py && runs_named snmpd'
  check "$signal: the demo's Wine programs run without address randomisation ($(randomised_wine))" \
    'runs_named services.exe && [ -z "$(randomised_wine)" ]'
  check "$signal: the demo is on a screen of its own, not the test bed's (the demo's display: $(cat "$demo/display" 2>/dev/null); the test bed's: $(cat "$x64/testbed/display" 2>/dev/null))" \
    'zp_own_xvfb "$demo/xvfb.pid" >/dev/null && [ "$(cat "$demo/display" 2>/dev/null)" != "$(cat "$x64/testbed/display" 2>/dev/null)" ]'
  rc=0
  env -u DISPLAY ZP_BUILD_ROOT="$scratch/build" timeout 300 "$run" dqtp '{"cmd":"status","code":40030,"online":1}' \
    >"$scratch/verb.out" 2>"$scratch/verb.err" || rc=$?
  check "$signal: a control command during the start fails (got $rc)" '[ $rc = 1 ]'
  check "$signal: it says that a start is under way ($(cat "$scratch/verb.err"))" \
    'grep -qxF "tools/run dqtp: a start of the demo (tools/run) is under way (PID $(cut -d" " -f2 "$demo/run.who")); nothing was done. Run tools/run dqtp again once it has ended" "$scratch/verb.err"'
  if [ "$to" = group ]; then kill -"$signal" -- -$start 2>/dev/null; else kill -"$signal" $start; fi
  for _ in $(seq 6000); do kill -0 $start 2>/dev/null || break; sleep 0.1; done
  if kill -0 $start 2>/dev/null; then
    check "$signal: the start ends (it hung: still running 600 s after the signal)" false
    kill -KILL -- -$start 2>/dev/null
  fi
  wait $start || rc=$?
  check "$signal to its $to: the start exits with $status (got $rc)" '[ $rc = $status ]'
  check "$signal: it says so ($(cat "$scratch/err"))" \
    'grep -qxF "tools/run: $says; stopping the demo this start had begun to change" "$scratch/err"'
  check "$signal: it says that it stopped the demo" \
    'grep -qxF "tools/run: the demo is stopped; start it again with tools/run" "$scratch/err"'
  for _ in $(seq 600); do [ -z "$(zp_prefix_pids)" ] && break; sleep 0.1; done
  check "$signal: no process of the demo is left ($(ps -o pid=,args= -p "$(zp_prefix_pids | paste -sd, -)" 2>/dev/null))" \
    '[ -z "$(zp_prefix_pids)" ]'
  [ $failures = $failed ] || show_start "$signal"
}
check "the test bed's display file is there, as while the Wine tests run" '[ -s "$x64/testbed/display" ]'
# Ctrl-C; then SIGTERM (as a bounded run ends the start, and to the start's PID alone), on
# the prefix the first made.
interrupt INT group 130 interrupted
interrupt TERM group 143 "ended by SIGTERM"
interrupt TERM pid 143 "ended by SIGTERM"

# A start whose step fails says which: here the first Wine program after the prefix is
# made, regedit with the prefix's settings, cannot start (Wine is told that the program is
# disabled). The start exits with the program's status, names the step's line and command,
# and shows the program's messages from wine.log (the line there that names the program
# first); what it had begun runs on until tools/run stop, which ends it all.
rc=0
env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=;regedit.exe=d" ZP_BUILD_ROOT="$scratch/build" ZP_JOBS=2 \
  timeout 1500 "$run" >"$scratch/out" 2>"$scratch/err" </dev/null || rc=$?
failed=$failures
check "a failed step: the start exits with its status (got $rc)" '[ $rc = 1 ]'
check "a failed step: it says which ($(cat "$scratch/err"))" \
  'grep -qx "tools/run: the start failed with status 1 at line [0-9]* of .*/tools/run: wine regedit /S .*wine-fixture.reg.*" "$scratch/err"'
check "a failed step: it shows the Wine program's messages from wine.log" \
  'grep -qxF "tools/run: the Wine program'"'"'s messages, the last lines of $demo/wine.log:" "$scratch/err" &&
   grep -qx "  ---- [0-9:]* wine regedit /S Z:.*wine-fixture.reg" "$scratch/err"'
check "a failed step: it says what is left and how to end it" \
  '[ "$(tail -n1 "$scratch/err")" = "tools/run: what the start had begun is left as it is; tools/run stop ends it, tools/run starts the demo again" ]'
rc=0
env -u DISPLAY ZP_BUILD_ROOT="$scratch/build" timeout 600 "$run" stop >"$scratch/stop.out" 2>&1 || rc=$?
check "a failed step: tools/run stop ends what it began (got $rc: $(cat "$scratch/stop.out"))" \
  '[ $rc = 0 ] && grep -qxF "tools/run: the demo is stopped: its agent service removed, its Wine, screen and simulated printers ended" "$scratch/stop.out"'
for _ in $(seq 600); do [ -z "$(zp_prefix_pids)" ] && break; sleep 0.1; done
check "a failed step: no process of the demo is left after the stop ($(ps -o pid=,args= -p "$(zp_prefix_pids | paste -sd, -)" 2>/dev/null))" \
  '[ -z "$(zp_prefix_pids)" ]'
[ $failures = $failed ] || show_start "a failed step"

# A whole start, and then verbs ended by SIGTERM to their PIDs, as "kill PID" sends it: each
# says so and what it leaves, and exits with 143. A check, once it has found the printers
# ready (it then opens the monitors, raises the job-end popup, restarts the agent); a
# restart-agent, once it has asked the agent service to stop (its wine.log line). Then a stop
# (its lines on a terminal) ends it all, and leaves neither the lock holder's file nor the
# screen's.
rc=0
env -u DISPLAY ZP_BUILD_ROOT="$scratch/build" ZP_JOBS=2 \
  timeout 1500 "$run" >"$scratch/out" 2>"$scratch/err" </dev/null || rc=$?
failed=$failures
check "a whole start: it passes (got $rc)" '[ $rc = 0 ]'
check "a whole start: the agent's own line, with the script's prefix ($(grep -i zerapath "$scratch/out" | head -n 3))" \
  'grep -qxF "tools/run: Zerapath installed." "$scratch/out"'
[ $failures = $failed ] || show_start "a whole start"
# on_terminal VERB: tools/run VERB on a terminal (a pseudo-terminal of script(1)), where
# Wine writes a console's output between cursor codes: none of them comes through. Its
# status in rc, what it showed (without the terminal's CRs) in $scratch/VERB.out.
on_terminal() {
  local raw=$scratch/$1.raw
  rc=0
  env -u DISPLAY ZP_BUILD_ROOT="$scratch/build" timeout 600 script -qefc "$run $1" /dev/null \
    >"$raw" 2>&1 </dev/null || rc=$?
  tr -d '\r' <"$raw" >"$scratch/$1.out"
  check "$1 on a terminal shows no cursor code ($(grep -c $'\e' "$raw") lines with an escape)" \
    '[ -s "$raw" ] && ! grep -q $'"'"'\e'"'"' "$raw"'
}
on_terminal printers
check "printers on a terminal passes (got $rc; $(cat "$scratch/printers.out"))" \
  '[ $rc = 0 ] && grep -q "^Demo Network Printer: status 10000" "$scratch/printers.out"'
# ended_by_sigterm VERB READY SAYS: tools/run VERB gets SIGTERM at its PID once READY holds,
# exits with 143 and says SAYS on stderr.
ended_by_sigterm() {
  local verb=$1 ready=$2 says=$3 pid rc=0
  setsid env -u DISPLAY ZP_BUILD_ROOT="$scratch/build" "$run" "$verb" >"$scratch/out" 2>"$scratch/err" </dev/null &
  pid=$!
  for _ in $(seq 6000); do eval "$ready" && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  check "$verb: gets as far as $ready ($(cat "$scratch/out" "$scratch/err"))" "$ready"
  kill -TERM $pid
  for _ in $(seq 6000); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    check "$verb: ends (it hung: still running 600 s after SIGTERM)" false
    kill -KILL -- -$pid 2>/dev/null
  fi
  wait $pid || rc=$?
  check "$verb: SIGTERM to its PID ends it with 143 (got $rc; $(tail -n 3 "$scratch/out"))" '[ $rc = 143 ]'
  check "$verb: it says so ($(cat "$scratch/err"))" 'grep -qxF "$says" "$scratch/err"'
}
ended_by_sigterm check 'grep -q "every demo printer is ready; the windows are open" "$scratch/out"' \
  "tools/run check: ended by SIGTERM; the check did not end; the status monitors it opened stay open, so does the job-end popup it may have raised (its OK closes it), and the agent service, which it restarts, may be left stopped (tools/run restart-agent starts it again)"
stops=$(grep -c " wine sc stop QNAgntNT$" "$demo/wine.log")
ended_by_sigterm restart-agent '[ "$(grep -c " wine sc stop QNAgntNT$" "$demo/wine.log")" -gt $stops ]' \
  "tools/run restart-agent: ended by SIGTERM; the agent service may be left stopped (tools/run restart-agent starts it again)"
# The stop on a terminal: the agent's lines after the script's prefix.
on_terminal stop
check "the stop passes (got $rc; $(cat "$scratch/stop.out"))" \
  '[ $rc = 0 ] && grep -qxF "tools/run: the demo is stopped: its agent service removed, its Wine, screen and simulated printers ended" "$scratch/stop.out"'
check "it shows the agent's lines after the script's prefix ($(grep -i zerapath "$scratch/stop.out"))" \
  'grep -qxF "tools/run: Zerapath removed." "$scratch/stop.out"'
check "no file of the lock holder or the screen is left ($(ls "$demo"))" \
  '[ ! -e "$demo/run.who" ] && [ ! -e "$demo/display.fd" ] && [ ! -e "$demo/display" ] && [ ! -e "$demo/xvfb.pid" ]'
for _ in $(seq 600); do [ -z "$(zp_prefix_pids)" ] && break; sleep 0.1; done
check "no process of the demo is left after the stop ($(ps -o pid=,args= -p "$(zp_prefix_pids | paste -sd, -)" 2>/dev/null))" \
  '[ -z "$(zp_prefix_pids)" ]'

# Every verb answers as after tools/run stop (the bound only says that it hung).
for args in check printers restart-agent "spooler dump" screenshot "xkd {}" "dqtp {}" "snmp {}"; do
  rc=0
  env -u DISPLAY ZP_BUILD_ROOT="$scratch/build" timeout 300 "$run" $args >"$scratch/out" 2>"$scratch/err" || rc=$?
  check "tools/run $args: fails (got $rc)" '[ $rc = 1 ]'
  check "tools/run $args: says the demo is not running ($(cat "$scratch/err"))" \
    'grep -qxF "tools/run ${args%% *}: the demo is not running; start it with tools/run" "$scratch/err"'
done
rc=0
env -u DISPLAY ZP_BUILD_ROOT="$scratch/build" timeout 300 "$run" stop >"$scratch/out" 2>&1 || rc=$?
check "tools/run stop: nothing to stop ($(cat "$scratch/out"))" \
  '[ $rc = 0 ] && grep -qxF "tools/run: the demo is not running; nothing to stop" "$scratch/out"'

[ $failures = 0 ] && echo "run_interrupt_test: all cases passed"
exit $((failures > 0))
