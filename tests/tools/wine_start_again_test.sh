#!/usr/bin/env bash
# wine_start_again_test.sh TOOLS_LIB: how every Wine program starts where the personality
# cannot be set. tools/lib/wine-env chooses setarch -R where it can, and
# tools/lib/wine-start-again under a filter that refuses it (the launcher of the Wine test
# bed's test, tests/testbed/personality_filter.py). wine-start-again, over a stand-in of
# Wine's loader (a script that fails as the loader fails when its heap lies over Wine's
# shared page, for as many starts as it is told, then runs):
#  - a start that failed that way is made again, and says so; the program then runs with its
#    arguments, input, output and status, with Wine's error channel "virtual" on;
#  - a program that ran and exited with 1 (silent, or with that line and more) runs once;
#  - after 5 such failures it gives up with status 1, and says so;
#  - where stderr is no file (a pipe), the loader's messages still reach it;
#  - SIGTERM to it ends the program, with the program's status.
set -u
lib=$(cd "$1" && pwd)
filter=$(cd "$lib/../../tests/testbed" && pwd)/personality_filter.py
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }

# wine-env's choice, without and with the filter (chosen [LAUNCHER...]).
chosen() { "$@" env ZP_BUILD="$scratch" bash -c '. "$0/wine-env" && echo "${zp_loader[0]}"' "$lib"; }
check "with the personality free, setarch -R ($(chosen))" '[ "$(chosen)" = setarch ]'
check "where setarch -R is refused, wine-start-again ($(chosen python3 "$filter"))" \
  '[ "$(chosen python3 "$filter")" = "$lib/wine-start-again" ]'

# The stand-in loader: fails the first $FAILS starts (counted in $scratch/starts) as the
# loader does, then prints its arguments, its input and WINEDEBUG, a line on stderr, and
# exits with $STATUS; with $SAY it prints that line before exiting, with $HOLD it waits
# for SIGTERM (marking that it runs) and exits with 143.
cat >"$scratch/loader" <<'LOADER'
#!/usr/bin/env bash
starts=$(( $(cat "$COUNT" 2>/dev/null || echo 0) + 1 ))
echo $starts >"$COUNT"
if [ $starts -le "${FAILS:-0}" ]; then
  echo "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" >&2
  exit 1
fi
if [ -n "${HOLD:-}" ]; then
  trap 'echo ended >"$HOLD"; exit 143' TERM
  touch "$HOLD.runs"
  while :; do sleep 0.1; done
fi
[ -z "${SAY:-}" ] || echo "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" >&2
echo "args: $*; input: $(cat); WINEDEBUG=$WINEDEBUG"
echo "the program's own message" >&2
exit "${STATUS:-0}"
LOADER
chmod +x "$scratch/loader"
export COUNT=$scratch/starts

# case: FAILS STATUS SAY | status | starts | "again" lines | a line of stdout
cases=(
  '2 0 -|0|3|2|args: prog.exe a b; input: given; WINEDEBUG=-all,err+virtual'
  '0 1 -|1|1|0|args: prog.exe a b; input: given; WINEDEBUG=-all,err+virtual'
  '0 1 yes|1|1|0|args: prog.exe a b; input: given; WINEDEBUG=-all,err+virtual'
  '9 0 -|1|5|4|'
)
for c in "${cases[@]}"; do
  IFS='|' read -r given status starts again line <<<"$c"
  read -r fails exit_status say <<<"$given"
  [ "$say" != - ] || say=""
  rm -f "$COUNT"
  rc=0
  echo given | FAILS=$fails STATUS=$exit_status SAY=$say WINEDEBUG=-all \
    "$lib/wine-start-again" "$scratch/loader" prog.exe a b >"$scratch/out" 2>"$scratch/err" || rc=$?
  check "$given: status $status (got $rc; $(cat "$scratch/err"))" '[ $rc = "$status" ]'
  check "$given: $starts starts (got $(cat "$COUNT"))" '[ "$(cat "$COUNT")" = "$starts" ]'
  check "$given: $again lines that it starts again ($(cat "$scratch/err"))" \
    '[ "$(grep -c "^wine-start-again: Wine could not start prog.exe (.*); starting it again ([0-9] of 5)$" "$scratch/err")" = "$again" ]'
  [ -z "$line" ] || check "$given: the program ran ($(cat "$scratch/out"))" 'grep -qxF "$line" "$scratch/out"'
  [ "$rc" != 0 ] || check "$given: its message reached stderr" 'grep -qxF "the program'"'"'s own message" "$scratch/err"'
done
check "after 5 failed starts it gives up ($(cat "$scratch/err"))" \
  'grep -qxF "wine-start-again: Wine could not start prog.exe in 5 starts; giving up" "$scratch/err"'

# Stderr a pipe: the start again, and the program's messages after it has ended.
rm -f "$COUNT"
rc=0
echo given | FAILS=1 "$lib/wine-start-again" "$scratch/loader" prog.exe 2>&1 >"$scratch/out" |
  cat >"$scratch/err" || rc=$?
check "stderr a pipe: started again and ran ($(cat "$scratch/err"))" \
  '[ "$(cat "$COUNT")" = 2 ] && grep -qxF "the program'"'"'s own message" "$scratch/err" && grep -q "starting it again (2 of 5)" "$scratch/err"'

# SIGTERM to it reaches the program.
rm -f "$COUNT" "$scratch/hold" "$scratch/hold.runs"
HOLD=$scratch/hold "$lib/wine-start-again" "$scratch/loader" prog.exe </dev/null >/dev/null 2>&1 &
pid=$!
for _ in $(seq 600); do [ -e "$scratch/hold.runs" ] && break; sleep 0.1; done
kill -TERM $pid
rc=0
wait $pid || rc=$?
check "SIGTERM to it ends the program (got $rc; the program: $(cat "$scratch/hold" 2>/dev/null))" \
  '[ $rc = 143 ] && [ "$(cat "$scratch/hold" 2>/dev/null)" = ended ]'

[ $failures = 0 ] && echo "wine_start_again_test: all cases passed"
exit $((failures > 0))
