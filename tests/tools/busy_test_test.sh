#!/usr/bin/env bash
# busy_test_test.sh TOOLS_BUSY_TEST: tools/busy-test, run over a stand-in of tools/test that
# passes after a second, says how each run went, and once it has ended nothing it started
# runs any more: no busy loop, no load sampler, no sleep of the sampler. Ended by SIGTERM to
# its PID while tools/test runs (a stand-in that runs until it is ended), it passes the
# signal on to that run, says so, exits with 143, and again nothing of it runs. Its
# processes are known by their environment (a WINEPREFIX of this test's own, which nothing
# here uses as a prefix: tools/lib/own-processes).
set -u
source_root=$(cd "$(dirname "$1")/.." && pwd)
scratch=$(mktemp -d)
root=$scratch/checkout
mkdir "$root"
cp -r "$source_root/tools" "$root/"
export WINEPREFIX=$scratch/marker
. "$root/tools/lib/own-processes"
trap 'for p in $(zp_prefix_pids); do kill -KILL "$p" 2>/dev/null; done; rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }

cat >"$root/tools/test" <<'STAND_IN'
#!/usr/bin/env bash
sleep 1
echo "tests: 1 passed, 0 failed"
STAND_IN
chmod +x "$root/tools/test"

rc=0
ZP_BUILD_ROOT=$scratch/build timeout 300 "$root/tools/busy-test" --runs 2 --loops 1 \
  >"$scratch/out" 2>&1 || rc=$?
check "tools/busy-test passes (got $rc: $(cat "$scratch/out"))" '[ $rc = 0 ]'
for run in 1 2; do
  check "it says how run $run went ($(cat "$scratch/out"))" \
    'grep -q "^run $run/2: passed, 0m0[0-9]s, tests: 1 passed, 0 failed, load " "$scratch/out"'
done
left=$(zp_prefix_pids)
left=${left//$'\n'/,}
check "nothing it started runs after it ended ($( [ -z "$left" ] || ps -o pid=,args= -p "$left"))" \
  '[ -z "$left" ]'

# SIGTERM to its PID while tools/test runs.
cat >"$root/tools/test" <<STAND_IN
#!/usr/bin/env bash
trap 'echo ended >"$scratch/test-ended"; exit 143' TERM
touch "$scratch/test-runs"
while :; do sleep 0.1; done
STAND_IN
ZP_BUILD_ROOT=$scratch/build "$root/tools/busy-test" --runs 1 --loops 1 >"$scratch/out" 2>&1 &
busy=$!
for _ in $(seq 600); do [ -e "$scratch/test-runs" ] && break; sleep 0.1; done
kill -TERM $busy
rc=0
for _ in $(seq 600); do kill -0 $busy 2>/dev/null || break; sleep 0.1; done
if kill -0 $busy 2>/dev/null; then
  check "SIGTERM to its PID ends it (it hung: still running 60 s later)" false
  kill -KILL $busy
fi
wait $busy || rc=$?
check "SIGTERM to its PID: status 143 (got $rc: $(cat "$scratch/out"))" '[ $rc = 143 ]'
check "it says so ($(cat "$scratch/out"))" \
  'grep -qxF "tools/busy-test: ended by SIGTERM; the busy loops have ended" "$scratch/out"'
check "it passed SIGTERM on to the run of tools/test" '[ "$(cat "$scratch/test-ended" 2>/dev/null)" = ended ]'
left=$(zp_prefix_pids)
left=${left//$'\n'/,}
check "nothing it started runs after SIGTERM ($( [ -z "$left" ] || ps -o pid=,args= -p "$left"))" \
  '[ -z "$left" ]'

[ $failures = 0 ] && echo "busy_test_test: all cases passed"
exit $((failures > 0))
