#!/usr/bin/env bash
# tools/run's answers off the demo's happy path, before anything is built or started. Each
# verb must answer (a bound of 5 minutes, far past stop's longest designed wait, only says
# that it hung); what is checked is the answer, not its time:
#  - what a user may mistype: --help prints the verbs and succeeds; an unknown verb (an
#    empty word among them), a control command to a simulated printer without its JSON, a
#    word more than a verb takes, or a screenshot into a folder that is not there (a name
#    ending in "/" among them) says what is wrong, with the verb's usage, and fails (and
#    makes no folder);
#  - every verb in a fresh checkout, before any demo: the demo is not running (stop: there
#    is nothing to stop), and the build folder stays as it was, absent;
#  - a demo of which only the simulated printers run (they are started here as the demo
#    starts them, in its prefix's name): the verbs that need more say what does not run;
#    the simulated printers answer their control commands, and refuse the ones they cannot
#    carry out with the reason in words (a job state after the job has ended among them),
#    which tools/run prints before it fails;
#  - with the demo's screen (an Xvfb in its prefix's name, as a start makes it): a click
#    off the screen is refused (a number of more digits than a shell compares among
#    them), one on it is made (X and Y decimal, leading zeros or not); a screenshot writes
#    a PNG picture whatever the file's name, and says so; the spooler tool's list of
#    commands, as a start keeps it, is shown without the rest of the demo;
#  - while another tools/run holds the demo's lock (a start, here a stand-in that holds it),
#    the verbs that talk to the demo and restart-agent say that a start is under way and
#    do nothing (another tools/run, in one line, without build/demo/run.who); a stop or a
#    check waits for the lock, and interrupted by Ctrl-C says so and did nothing;
#  - while a verb that looks at the demo holds the lock shared (a stand-in), restart-agent
#    waits for it; a start waits too, and restart-agent, waiting already or new, says that
#    the start is under way and does nothing;
#  - a control command finds its simulated printer by the PID file the demo wrote; one whose
#    PID file names a process that is no longer the printer says that it does not run;
#  - stop ends the simulated printers, and no process of the demo is left, nor the files
#    of its screen and lock holder; after it every verb again answers that the demo is not
#    running;
#  - a stop ended by SIGTERM (to its PID, and to its process group) while it waits for the
#    demo's screen to end says so, and the next stop, with nothing left running, leaves no
#    file of that screen behind.
# The checkout is a copy of the scripts tools/run uses (tools/ and sim/ beside each other).
set -u
source_root=$(cd "$(dirname "$1")/.." && pwd)
scratch=$(mktemp -d)
root=$scratch/checkout
mkdir "$root"
cp -r "$source_root/tools" "$source_root/sim" "$root/"
run=$root/tools/run
demo=$root/build/demo
export WINEPREFIX=$demo/prefix
. "$root/tools/lib/own-processes"
# Whatever of the scratch demo runs at the end is ended by its PID (its environment names
# the scratch prefix, which no other run uses).
trap 'for p in $(zp_prefix_pids); do kill -KILL "$p" 2>/dev/null; done; rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }

# verb STATUS STDOUT STDERR ARGS...: tools/run ARGS exits with STATUS; STDOUT and STDERR
# (when not empty) are whole lines of what it printed there.
verb() {
  local status=$1 out=$2 err=$3 rc=0
  shift 3
  env -u ZP_BUILD_ROOT -u DISPLAY timeout 300 "$run" "$@" >"$scratch/out" 2>"$scratch/err" || rc=$?
  check "tools/run $*: answers (it hung: no answer after 300 s)" '[ $rc != 124 ]'
  check "tools/run $*: exit status $status (got $rc; stderr: $(head -c 300 "$scratch/err"))" \
    '[ $rc = "$status" ]'
  [ -z "$out" ] || check "tools/run $*: says on stdout: $out (got: $(head -c 300 "$scratch/out"))" \
    'grep -qxF -- "$out" "$scratch/out"'
  [ -z "$err" ] || check "tools/run $*: says on stderr: $err (got: $(head -c 300 "$scratch/err"))" \
    'grep -qxF -- "$err" "$scratch/err"'
}

# interrupt_run SIGNAL TO STATUS READY ARGS...: tools/run ARGS in a process group of its
# own, as a terminal starts it, gets SIGNAL once the command READY succeeds, TO its group
# (as Ctrl-C sends it) or to its PID only (as "kill PID" sends it), and exits with STATUS;
# what it printed is in $scratch/out and err.
interrupt_run() {
  local signal=$1 to=$2 status=$3 ready=$4 pid rc=0
  shift 4
  setsid env --default-signal=INT -u DISPLAY -u ZP_BUILD_ROOT "$run" "$@" >"$scratch/out" 2>"$scratch/err" &
  pid=$!
  for _ in $(seq 600); do eval "$ready" && break; sleep 0.1; done
  check "tools/run $*: gets as far as $ready ($(cat "$scratch/err"))" "$ready"
  if [ "$to" = group ]; then kill -"$signal" -- -$pid 2>/dev/null; else kill -"$signal" $pid; fi
  wait $pid || rc=$?
  check "tools/run $*: ends by SIG$signal to its $to with $status (got $rc; $(cat "$scratch/err"))" '[ $rc = "$status" ]'
}

not_running() { echo "tools/run $1: the demo is not running; start it with tools/run"; }
# Every verb of a demo that does not run (a fresh checkout, or after stop).
verbs_of_no_demo() {
  local v
  for v in check printers restart-agent screenshot; do verb 1 "" "$(not_running $v)" $v; done
  verb 1 "" "$(not_running click)" click 500 750
  verb 1 "" "$(not_running spooler)" spooler advance-job "Demo Network Printer" 1
  verb 1 "" "$(not_running xkd)" xkd '{"cmd":"state"}'
  verb 1 "" "$(not_running dqtp)" dqtp '{"cmd":"status","code":10000,"online":1,"errors":[]}'
  verb 1 "" "$(not_running snmp)" snmp '{"cmd":"state"}'
  verb 0 "tools/run: the demo is not running; nothing to stop" "" stop
}

# What a user may mistype.
verb 0 "  tools/run restart-agent   stop the agent service and start it again, as a person does in" "" --help
verb 0 "  tools/run check           exit 0 when every demo printer's record holds the ready status" "" help
verb 2 "" "tools/run: no verb \"frobnicate\"" frobnicate
verb 2 "" "tools/run: no verb \"\"" ""
verb 2 "" "tools/run: no verb \"\"" "" extra
verb 2 "" "  tools/run stop            stop and remove the agent service, end the demo's Wine, screen" frobnicate
verb 2 "" "tools/run dqtp '{\"cmd\":\"status\",\"code\":40030,\"online\":1,\"errors\":[40030]}'" dqtp
for v in dqtp xkd snmp; do
  verb 2 "" "tools/run $v: expects one control command, a JSON object in one argument, e.g." $v
done
# A word more than the verb takes: refused with the verb's lines of the list.
# case: arguments | what is wrong | a line of the verb's usage
cases=(
  'stop now|takes no arguments, not "now"|  tools/run stop            stop and remove the agent service, end the demo'"'"'s Wine, screen'
  'printers x|takes no arguments, not "x"|  tools/run printers        ask the running agent again about each printer, and show each'
  'check --all|takes no arguments, not "--all"|  tools/run check           exit 0 when every demo printer'"'"'s record holds the ready status'
  'screenshot a.png b.png|takes one argument at most, the picture'"'"'s file, not "a.png b.png"|  tools/run screenshot [FILE]  write a picture of the demo'"'"'s screen as it is now to FILE'
  "screenshot $scratch/made/screen.png|no folder \"$scratch/made\" for the picture \"$scratch/made/screen.png\" (make it first)|                            (default build/demo/screenshots/screen.png), in a folder that"
  "screenshot $scratch|\"$scratch\" is a folder; name the picture's file in it|"
  "screenshot $scratch/made/|no folder \"$scratch/made/\" (make it first, then name the picture's file in it)|                            (default build/demo/screenshots/screen.png), in a folder that"
  "screenshot $scratch/made/.|no folder \"$scratch/made/.\" (make it first, then name the picture's file in it)|"
  '--help extra|takes no arguments, not "extra"|  tools/run --help          this list'
  'help extra|takes no arguments, not "extra"|  tools/run --help          this list'
  'click 10|expects X and Y in pixels, then right, double or nothing, not "10"|  tools/run click X Y [right|double]  click the demo'"'"'s screen at X, Y (pixels from the'
  'click 10 20 middle|expects X and Y in pixels, then right, double or nothing, not "10 20 middle"|'
)
for c in "${cases[@]}"; do
  IFS='|' read -r words wrong line <<<"$c"
  read -ra words <<<"$words"
  verb 2 "" "tools/run ${words[0]}: $wrong; usage:" "${words[@]}"
  [ -z "$line" ] || check "tools/run ${words[*]}: shows the verb's usage (got: $(head -c 300 "$scratch/err"))" \
    'grep -qxF -- "$line" "$scratch/err"'
done

check "a screenshot into a folder that is not there makes no folder" '[ ! -e "$scratch/made" ]'

# A fresh checkout: no demo, and nothing is written.
verbs_of_no_demo
verb 1 "" "tools/run spooler: the stand-in spooler tool lists its commands once tools/run has built it and started the demo" spooler
check "a fresh checkout's verbs build, start and write nothing" '[ ! -e "$root/build" ]'

# Only the simulated printers of the demo run, started as tools/run starts them: on the
# addresses it would choose, their PIDs where it keeps them, the prefix in their environment.
mkdir -p "$demo"
host=$(zp_free_host "$demo" 127.0.3 127.0.4 127.0.5)
printf 'dqtp 127.0.3.%s\nsnmp 127.0.4.%s\nxkd 127.0.5.%s\n' "$host" "$host" "$host" >"$demo/addresses"
python3 "$root/sim/xkd/xkd_printer.py" --model VLP-T80 --pty "$demo/xkd_lpt1" \
  --control "127.0.5.$host:47546" --lifetime 1800 --daemon --pidfile "$demo/xkd.pid"
python3 "$root/sim/dqtp/dqtp_printer.py" --address "127.0.3.$host" --lifetime 1800 --daemon \
  --pidfile "$demo/dqtp.pid"
python3 "$root/sim/snmp/snmp_printer.py" --address "127.0.4.$host" --dir "$demo/snmp-printer" \
  --status 10000 >/dev/null
for _ in $(seq 600); do [ -s "$demo/xkd.pid" ] && [ -s "$demo/dqtp.pid" ] && break; sleep 0.1; done

in_part="the demo runs only in part; not running:"
again="Start it again with tools/run (or end what runs with tools/run stop)"
verb 1 "" "tools/run check: $in_part its screen (Xvfb), its Wine (the prefix's wineserver), the agent service QNAgntNT.exe, the manager tray program QNadmin.exe. $again" check
verb 1 "" "tools/run printers: $in_part its Wine (the prefix's wineserver), the agent service QNAgntNT.exe, the manager tray program QNadmin.exe. $again" printers
verb 1 "" "tools/run spooler: $in_part its Wine (the prefix's wineserver), the agent service QNAgntNT.exe. $again" spooler
verb 1 "" "tools/run restart-agent: $in_part its Wine (the prefix's wineserver). $again" restart-agent

# The demo's screen, as a start makes it (an Xvfb in the prefix's name, its PID and display
# in the demo's folder). A click off it is refused; a screenshot is a PNG picture, also in a
# file named otherwise.
zp_start_xvfb "$demo" "$demo/xvfb.log"
screen=$(cat "$demo/display")
off="is off the screen of display $screen (1024x768: X from 0 to 1023, Y from 0 to 767); usage:"
# case: X Y as given | X, Y as read
for c in "5000 5000|5000, 5000" "1024 0|1024, 0" "0 768|0, 768" \
         "99999999999999999999 400|99999999999999999999, 400" "400 00000000000000000000001024|400, 1024"; do
  IFS='|' read -r place read_as <<<"$c"
  verb 2 "" "tools/run click: $read_as $off" click $place
done
verb 0 "tools/run: clicked left at 10, 20 on display $screen; tools/run screenshot shows what followed" "" \
  click 0010 020
verb 0 "tools/run: clicked right at 1023, 767 on display $screen; tools/run screenshot shows what followed" "" \
  click 1023 767 right
verb 0 "tools/run: the demo's screen (display $screen) as it is now, a PNG picture: $scratch/screen.txt" "" \
  screenshot "$scratch/screen.txt"
check "the screenshot is a PNG picture of 1024x768 ($(identify "$scratch/screen.txt" 2>&1))" \
  '[ "$(identify -format "%m %wx%h" "$scratch/screen.txt" 2>/dev/null)" = "PNG 1024x768" ]'
# The spooler tool's list of commands as a start keeps it: shown with or without a demo.
printf 'usage: spooler_tool COMMAND ARGS...\n  install\n' >"$demo/spooler-tool-commands.txt"
verb 0 "  install" "" spooler

# The simulated printers' answers (a refusal fails, with the printer's reason in words).
# case: verb | command | exit status | the answer's line
cases=(
  'xkd|{"cmd":"jam"}|1|{"ok": false, "error": "unknown command \"jam\""}'
  'xkd|not json|1|{"ok": false, "error": "not JSON: not json (Expecting value: line 1 column 1 (char 0))"}'
  'xkd|{"cmd":"status","code":"40021"}|1|{"ok": false, "error": "status: code must be a number"}'
  'xkd|{"cmd":"variable","name":"COPIES"}|1|{"ok": false, "error": "variable: \"value\" is missing"}'
  'dqtp|{"cmd":"job_state","job":4097,"state":7}|1|{"ok": false, "error": "no job 4097"}'
  'dqtp|{"cmd":"remove_job","job":4097}|1|{"ok": false, "error": "no job 4097"}'
  'dqtp|[1]|1|{"ok": false, "error": "not a JSON object: [1]"}'
  'dqtp|{"online":1}|1|{"ok": false, "error": "no \"cmd\" in the command"}'
  'dqtp|{"cmd":"status","code":-1}|1|{"ok": false, "error": "status: code must be a number from 0 to 4294967295"}'
  'snmp|{cmd:status}|1|{"ok": false, "error": "not JSON: {cmd:status} (Expecting property name enclosed in double quotes: line 1 column 2 (char 1))"}'
  'snmp|{"cmd":"jam"}|1|{"ok": false, "error": "unknown command \"jam\""}'
  'snmp|{"cmd":"status","online":1}|1|{"ok": false, "error": "status: online must be true or false"}'
  'dqtp|{"cmd":"add_job","name":"report.txt","state":4}|0|{"ok": true, "job": 4097}'
  'dqtp|{"cmd":"job_state","job":4097,"state":7}|0|{"ok": true}'
  'dqtp|{"cmd":"job_state","job":4097,"state":9,"reason":21}|0|{"ok": true}'
  'dqtp|{"cmd":"job_state","job":4097,"state":7}|1|{"ok": false, "error": "job_state: job 4097 has ended (state 9); it takes no state after that"}'
  'dqtp|{"cmd":"job_state","job":4097,"state":9,"reason":24}|1|{"ok": false, "error": "job_state: job 4097 has ended (state 9); it takes no state after that"}'
  'snmp|{"cmd":"status","code":41202,"online":true}|0|{"ok": true, "code": 41202, "online_state": 3}'
)
for c in "${cases[@]}"; do
  IFS='|' read -r v command status answer <<<"$c"
  verb "$status" "$answer" "" "$v" "$command"
done
# A status without a panel text shows what the code shows, not the ready printer's text.
verb 0 "" "" xkd '{"cmd":"status","code":40021,"online":true}'
check "the job-language printer's panel follows its status code ($(cat "$scratch/out"))" \
  'grep -qF "\"display\": \"STATUS 40021\"" "$scratch/out"'

# Another tools/run holds the demo's lock, as a start does while it tears the demo down and
# builds it again (a stand-in holder; run.who names what holds it, as tools/run writes it).
# The verbs that talk to the demo say that a start is under way and do nothing: the
# printer keeps its status.
(exec {fd}>>"$demo/run.lock" && flock -x $fd && exec sleep 600) &
holder=$!
echo "start $holder" >"$demo/run.who"
for _ in $(seq 600); do flock -n "$demo/run.lock" true || break; sleep 0.1; done
check "the stand-in holds the demo's lock" '! flock -n "$demo/run.lock" true'
under_way="a start of the demo (tools/run) is under way (PID $holder); nothing was done."
for args in printers "spooler|show|Demo XKD Printer" screenshot "click|500|750" restart-agent \
            'xkd|{"cmd":"status","code":40099,"online":true}' \
            'dqtp|{"cmd":"status","code":40099,"online":1}' 'snmp|{"cmd":"status","code":40099,"online":true}'; do
  IFS='|' read -ra words <<<"$args"
  verb 1 "" "tools/run ${words[0]}: $under_way Run tools/run ${words[0]} again once it has ended" "${words[@]}"
done
# Without build/demo/run.who (it went, or an earlier version of tools/run holds the lock)
# the verbs say that another tools/run is under way, in one line.
rm "$demo/run.who"
verb 1 "" "tools/run printers: another tools/run is under way; nothing was done. Run tools/run printers again once it has ended" printers
check "no other line ($(cat "$scratch/err"))" '[ "$(wc -l <"$scratch/err")" = 1 ]'
echo "start $holder" >"$demo/run.who"
# A stop or a check waits for the lock; Ctrl-C (SIGINT to its process group) ends the
# wait, and it says that it was interrupted while it waited and did nothing.
for v in stop check; do
  interrupt_run INT group 130 'grep -q "waiting for it to end" "$scratch/err"' $v
  check "tools/run $v waits for the lock, and says for what ($(cat "$scratch/err"))" \
    'grep -qxF "tools/run $v: a start of the demo (tools/run) is under way (PID $holder); waiting for it to end (at most 1800 s; Ctrl-C ends the wait)" "$scratch/err"'
  check "it says that it was interrupted while it waited ($(cat "$scratch/err"))" \
    'grep -qxF "tools/run: interrupted while it waited for the other tools/run; it did nothing" "$scratch/err"'
done
kill $holder
wait $holder 2>/dev/null
verb 0 "" "" xkd '{"cmd":"state"}'
check "the job-language printer got nothing while the lock was held ($(cat "$scratch/out"))" \
  '! grep -q 40099 "$scratch/out"'
verb 0 "" "" dqtp '{"cmd":"status","code":10000,"online":1}'

# A verb that only looks at the demo holds the lock shared for its seconds (a stand-in that
# holds it so). restart-agent waits for it; a start waits for it too, and then
# restart-agent, waiting already or new, says that a start is under way and does nothing.
# (ZP_RUN_LOCK_WAIT only shortens a wait that would go on wrongly.)
# background NAME ARGS...: tools/run ARGS in the background, in a process group of its own
# (PID in the variable NAME); what it prints in $scratch/NAME.out and .err.
background() {
  local name=$1
  shift
  setsid env --default-signal=INT -u DISPLAY -u ZP_BUILD_ROOT ZP_RUN_LOCK_WAIT=60 "$run" "$@" \
    >"$scratch/$name.out" 2>"$scratch/$name.err" </dev/null &
  printf -v "$name" %s $!
}
waits() { for _ in $(seq 600); do grep -q "waiting for it to end" "$scratch/$1.err" && return; sleep 0.1; done; false; }
(exec {fd}>>"$demo/run.lock" && flock -s $fd && exec sleep 600) &
shared=$!
for _ in $(seq 600); do flock -n "$demo/run.lock" true || break; sleep 0.1; done
check "the stand-in holds the demo's lock shared" '! flock -n "$demo/run.lock" true && flock -n -s "$demo/run.lock" true'
background restart1 restart-agent
check "restart-agent waits for the verb that holds the lock shared ($(cat "$scratch/restart1.err" 2>/dev/null))" 'waits restart1'
background start
check "a start waits for it ($(cat "$scratch/start.err" 2>/dev/null))" 'waits start'
rc=0
wait $restart1 || rc=$?
starting="a start of the demo (tools/run) is under way (PID $start); nothing was done. Run tools/run restart-agent again once it has ended"
check "restart-agent, waiting when the start came, does nothing (got $rc)" '[ $rc = 1 ]'
check "and says that a start is under way ($(cat "$scratch/restart1.err"))" \
  'grep -qxF "tools/run restart-agent: $starting" "$scratch/restart1.err"'
verb 1 "" "tools/run restart-agent: $starting" restart-agent
kill -INT -- -$start
rc=0
wait $start || rc=$?
check "the start, interrupted while it waited, did nothing (got $rc; $(cat "$scratch/start.err"))" \
  '[ $rc = 130 ] && grep -qxF "tools/run: interrupted while it waited for the other tools/run; it did nothing" "$scratch/start.err"'
background restart2 restart-agent
check "restart-agent waits for the verb that holds the lock shared ($(cat "$scratch/restart2.err" 2>/dev/null))" 'waits restart2'
kill $shared
wait $shared 2>/dev/null
rc=0
wait $restart2 || rc=$?
check "then restart-agent does its work: here it says what does not run (got $rc; $(cat "$scratch/restart2.err"))" \
  '[ $rc = 1 ] && grep -qxF "tools/run restart-agent: $in_part its Wine (the prefix'"'"'s wineserver). $again" "$scratch/restart2.err"'

# A control command finds its printer by the PID file the demo wrote. The job-language
# printer has ended and its PID file names a process that is not that printer (the system
# gives PIDs out again): one of the demo's prefix, and one of no demo; the command says that
# the printer does not run.
xkd_pid=$(cat "$demo/xkd.pid")
kill "$xkd_pid"
for _ in $(seq 600); do zp_of_prefix "$xkd_pid" || break; sleep 0.1; done
sleep 600 &
other=$!
for pid in $other $$; do
  echo $pid >"$demo/xkd.pid"
  verb 1 "" "tools/run xkd: $in_part the simulated job-language printer. $again" xkd '{"cmd":"state"}'
done
kill $other

# stop ends what runs of the demo, and then every verb says that it is not running.
verb 0 "tools/run: the demo is stopped: its agent service removed, its Wine, screen and simulated printers ended" "" stop
for _ in $(seq 600); do [ -z "$(zp_prefix_pids)" ] && break; sleep 0.1; done
left=$(zp_prefix_pids | tr '\n' ',')
check "no process of the demo is left after stop ($( [ -z "$left" ] || ps -o pid=,args= -p "${left%,}"))" \
  '[ -z "$(zp_prefix_pids)" ]'
check "nor the files of its screen and lock holder ($(ls "$demo"))" \
  '[ ! -e "$demo/display" ] && [ ! -e "$demo/display.fd" ] && [ ! -e "$demo/xvfb.pid" ] && [ ! -e "$demo/run.who" ]'
verbs_of_no_demo
verb 0 "  install" "" spooler

# A stop ended by SIGTERM while it waits for the demo's screen to end, to its PID (as
# "kill PID" sends it) and to its process group (as a bounded run ends it): here a stand-in
# of that screen (a program named Xvfb in the prefix's name) that takes 3 s to end after its
# SIGTERM. The stop says what it leaves; once the screen has gone, the next stop finds
# nothing running and leaves no file of the screen behind, which a later verb would take
# for the demo's screen.
mkdir -p "$scratch/stand-in"
cp "$(command -v bash)" "$scratch/stand-in/Xvfb"
for to in pid group; do
  rm -f "$scratch/screen-ending"
  setsid "$scratch/stand-in/Xvfb" -c "trap 'touch $scratch/screen-ending; sleep 3; exit 0' TERM; while :; do sleep 0.1; done" \
    </dev/null >/dev/null 2>&1 &
  screen_pid=$!
  echo $screen_pid >"$demo/xvfb.pid"
  echo ":99" >"$demo/display"
  interrupt_run TERM $to 143 '[ -e "$scratch/screen-ending" ]' stop
  check "SIGTERM to its $to: it says so ($(cat "$scratch/err"))" \
    'grep -qxF "tools/run stop: ended by SIGTERM; what still runs of the demo ends with tools/run stop" "$scratch/err"'
  for _ in $(seq 600); do kill -0 $screen_pid 2>/dev/null || break; sleep 0.1; done
  verb 0 "tools/run: the demo is not running; nothing to stop" "" stop
  check "SIGTERM to its $to: no file of the screen is left ($(ls "$demo"))" '[ ! -e "$demo/display" ] && [ ! -e "$demo/xvfb.pid" ]'
done

[ $failures = 0 ] && echo "run_verbs_test: all cases passed"
exit $((failures > 0))
