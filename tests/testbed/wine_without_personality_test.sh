#!/usr/bin/env bash
# wine_without_personality_test.sh BUILD: a Wine program of the test bed starts where the
# address layout cannot be fixed, as in a container whose runtime refuses personality()
# with ADDR_NO_RANDOMIZE (personality_filter.py, the test's launcher): there "setarch -R"
# fails, whatever its language, and tools/lib/wine-exec still runs the program (the
# loader without setarch, started again should it meet the page Wine maps at 0x7ffe0000).
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
filter=$here/personality_filter.py
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; failures=$((failures + 1)); fi; }

# The launcher does what it says: the personality without address randomisation is
# refused, the plain one is not.
rc=0
LANG=ja_JP.UTF-8 python3 "$filter" setarch "$(uname -m)" -R true 2>/dev/null || rc=$?
check "under the filter setarch -R fails (got $rc)" '[ $rc != 0 ]'
rc=0
python3 "$filter" setarch "$(uname -m)" true || rc=$?
check "under the filter the plain personality is set (got $rc)" '[ $rc = 0 ]'

# A Wine program of the test bed under the filter, as a test program runs (the bound only
# says that it hung).
rc=0
out=$(ZP_WINE_EXEC_BOUND=600 python3 "$filter" "$tools/lib/wine-exec" "$build" cmd /c echo hello 2>&1) || rc=$?
check "under the filter wine-exec runs a Wine program (got $rc: $out)" '[ $rc = 0 ]'
check "and the program printed hello ($out)" 'tr -d "\r" <<<"$out" | grep -qx hello'

[ $failures = 0 ] && echo "wine_without_personality_test: all cases passed"
exit $((failures > 0))
