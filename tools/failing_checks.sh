#!/bin/bash
# failing_checks.sh <LastTest.log> - the failing checks of a ctest run, as short lines:
# GoogleTest failures with their context, and the failing unittest cases and errors.
set -u
log=${1:?usage: failing_checks.sh <LastTest.log>}
grep -h -A4 -E ': Failure$' "$log" | head -80 || true
grep -h -E '^\[  FAILED  \]|^(FAIL|ERROR): |^[A-Za-z.]*(Error|Exception|Expired): ' "$log" | sort -u | head -40 || true
