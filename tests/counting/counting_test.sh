#!/usr/bin/env bash
# The counting of ./test (tools/test_counting.sh) on recorded runs: each
# folder under fixtures/ holds one ctest run (ctest.log, its exit status in
# rc, the reports in results/) and the closing line it must give (expected).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
failures=0
for fixture in "$here"/fixtures/*/; do
  name=$(basename "$fixture")
  # In a subshell: every fixture starts from zero.
  got=$(
    . "$here/../../tools/test_counting.sh"
    count_ctest_run "$fixture/results" "$(cat "$fixture/rc")" "$fixture/ctest.log"
    closing_line
  )
  want=$(cat "$fixture/expected")
  if [ "$got" = "$want" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    echo "  got:  $got"
    echo "  want: $want"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
