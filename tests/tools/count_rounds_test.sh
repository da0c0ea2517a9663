#!/usr/bin/env bash
# count_rounds_test.sh COUNT_ROUNDS: tools/lib/count-rounds reads the rounds each test
# program ran from the output a CTest run kept (its LastTest.log, blocks as CTest writes
# them, in the order the programs ended), and says whether each ran the rounds asked for.
set -u
count_rounds=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }

# A program's block: block NUMBER NAME ROUNDS (0: a program that does not repeat, which
# prints no round's line).
block() {
  printf '%s/15 Testing: %s\n%s/15 Test: %s\nCommand: "/b/%s"\nOutput:\n' "$1" "$2" "$1" "$2" "$2"
  printf -- '----------------------------------------------------------\n'
  local round
  for round in $(seq "$3"); do
    printf '\nRepeating all tests (iteration %d) . . .\n\n[==========] 2 tests ran.\n' "$round"
  done
  printf '<end of output>\nTest time =   0.31 sec\n'
  printf -- '----------------------------------------------------------\nTest Passed.\n'
}

# case: the blocks (number name rounds, ";" between them) | rounds asked | status | the line
cases=(
  '12 agent_core_thread_test 3; 3 agent_mib_test 3; 31 qnapi_core_test 3|3|0|each of the 3 test programs ran 3 rounds of its tests'
  '12 agent_core_thread_test 3; 3 agent_mib_test 2; 31 script_test 0|3|1|fewer than 3 rounds ran in 2 of the 3 test programs: agent_mib_test 2, script_test 1'
  '12 agent_core_thread_test 3|4|1|fewer than 4 rounds ran in 1 of the 1 test programs: agent_core_thread_test 3'
  '|3|1|no test program'"'"'s rounds could be counted (no output in '"$scratch"'/LastTest.log)'
)
for c in "${cases[@]}"; do
  IFS='|' read -r blocks rounds status line <<<"$c"
  : >"$scratch/LastTest.log"
  IFS=';' read -ra programs <<<"$blocks"
  for program in "${programs[@]}"; do
    # shellcheck disable=SC2086  # the three words of the block
    [ -z "${program// /}" ] || block $program >>"$scratch/LastTest.log"
  done
  rc=0
  said=$("$count_rounds" "$scratch/LastTest.log" "$rounds") || rc=$?
  check "$blocks, $rounds rounds: status $status (got $rc)" '[ $rc = "$status" ]'
  check "$blocks, $rounds rounds: says \"$line\" (got \"$said\")" '[ "$said" = "$line" ]'
done

[ $failures = 0 ] && echo "count_rounds_test: all cases passed"
exit $((failures > 0))
