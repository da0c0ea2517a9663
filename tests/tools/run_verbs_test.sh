#!/usr/bin/env bash
# tools/run's answers to what a user may mistype: --help prints the verbs and succeeds; an
# unknown verb, a control command to a simulated printer without its JSON, and a verb for a
# running demo before any demo was started, say what is wrong and fail. Each answers at once, and before anything is built, started or written
# (the build folder, here an empty scratch folder, stays empty).
set -u
run=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }

# case: ARGS | exit status | a line of stdout | a line of stderr
cases=(
  "--help|0|  tools/run restart-agent   stop the agent service and start it again, as a person does in|"
  "help|0|  tools/run check           exit 0 when every demo printer's record holds the ready status|"
  "frobnicate|2||tools/run: no verb \"frobnicate\""
  "frobnicate|2||  tools/run stop            stop and remove the agent service, end the demo's Wine, screen"
  "dqtp|2||tools/run dqtp: expects one control command, a JSON object in one argument, e.g."
  "dqtp|2||tools/run dqtp '{\"cmd\":\"status\",\"code\":40030,\"online\":1,\"errors\":[40030]}'"
  "xkd|2||tools/run xkd: expects one control command, a JSON object in one argument, e.g."
  "snmp|2||tools/run snmp: expects one control command, a JSON object in one argument, e.g."
  "check|1||tools/run check: no demo in $scratch/build/demo; start it with tools/run"
  "printers|1||tools/run printers: no demo in $scratch/build/demo; start it with tools/run"
  "restart-agent|1||tools/run restart-agent: no demo in $scratch/build/demo; start it with tools/run"
  "spooler|1||tools/run spooler: no demo in $scratch/build/demo; start it with tools/run"
)
for c in "${cases[@]}"; do
  IFS='|' read -r args status out err <<<"$c"
  rc=0
  began=$SECONDS
  ZP_BUILD_ROOT=$scratch/build timeout 20 "$run" $args >"$scratch/out" 2>"$scratch/err" || rc=$?
  check "tools/run $args: exit status $status (got $rc)" '[ $rc = "$status" ]'
  check "tools/run $args: answers at once ($((SECONDS - began)) s)" '[ $((SECONDS - began)) -le 5 ]'
  [ -z "$out" ] || check "tools/run $args: says on stdout: $out" 'grep -qxF -- "$out" "$scratch/out"'
  [ -z "$err" ] || check "tools/run $args: says on stderr: $err" 'grep -qxF -- "$err" "$scratch/err"'
  check "tools/run $args: builds, starts and writes nothing" '[ ! -e "$scratch/build" ]'
done

[ $failures = 0 ] && echo "run_verbs_test: all cases passed"
exit $((failures > 0))
