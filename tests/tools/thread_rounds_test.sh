#!/usr/bin/env bash
# thread_rounds_test.sh PROGRAM...: the ThreadSanitizer programs with a main() of their own
# (agent/portable/thread_check.h) run as many rounds as GTEST_REPEAT asks, as the test
# framework's programs do, each after the framework's line "Repeating all tests (iteration
# N) . . ." (which tools/test counts, tools/lib/count-rounds): here 2 rounds, and 1 without
# GTEST_REPEAT (no such line).
set -u
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }
for program in "$@"; do
  name=$(basename "$program")
  rc=0
  out=$(GTEST_REPEAT=2 "$program" 2>&1) || rc=$?
  rounds=$(grep -c '^Repeating all tests (iteration [0-9]*) \. \. \.$' <<<"$out")
  check "$name with GTEST_REPEAT=2 passes (got $rc: $(tail -n 5 <<<"$out"))" '[ $rc = 0 ]'
  check "$name with GTEST_REPEAT=2 runs 2 rounds (got $rounds)" \
    '[ "$rounds" = 2 ] && grep -qx "Repeating all tests (iteration 2) . . ." <<<"$out"'
  rc=0
  out=$(env -u GTEST_REPEAT "$program" 2>&1) || rc=$?
  check "$name without GTEST_REPEAT passes in one round (got $rc: $(tail -n 5 <<<"$out"))" \
    '[ $rc = 0 ] && ! grep -q "^Repeating all tests" <<<"$out"'
done
[ $failures = 0 ] && echo "thread_rounds_test: all cases passed"
exit $((failures > 0))
