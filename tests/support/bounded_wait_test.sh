#!/usr/bin/env bash
# The test bed's bounded wait (tools/lib/bounded-wait): a wait on a process that never
# ends gives up at its bound, ends the process and says what it waited for; a command that
# ends in time keeps its own exit status and says nothing.
set -u
. "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }

rc=0
ZP_BOUNDED_WHO=bounded_wait_test zp_bounded 1 "a process that never ends" \
  bash -c 'echo $$ >"$0"; exec sleep 1000' "$scratch/pid" 2>"$scratch/err" || rc=$?
said=$(cat "$scratch/err")
check "status 124 when the bound is reached (got $rc)" '[ $rc = 124 ]'
check "the line names what was waited for (got: $said)" \
  'grep -qF "bounded_wait_test: gave up waiting for a process that never ends after 1 s" <<<"$said"'
pid=$(cat "$scratch/pid" 2>/dev/null || echo 0)
check "the process that never ends was ended (pid $pid)" '[ "$pid" != 0 ] && ! kill -0 "$pid" 2>/dev/null'

rc=0
zp_bounded 30 "a command that fails at once" false 2>"$scratch/err" || rc=$?
check "a command that ends in time keeps its status (got $rc)" '[ $rc = 1 ]'
check "and nothing is said" '[ ! -s "$scratch/err" ]'

rc=0
zp_bounded 30 "a command that succeeds" true || rc=$?
check "success is success (got $rc)" '[ $rc = 0 ]'

[ $failures = 0 ] && echo "bounded_wait_test: all cases passed"
exit $((failures > 0))
