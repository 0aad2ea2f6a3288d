#!/bin/bash
# repeat_tests.sh <runs> [ctest arguments...] - run the whole test suite <runs> times on one
# build, each time from a fresh Wine prefix, and print per run which tests failed with their
# failing checks. Every run's full log is kept in <build>/repeat/run-<k>.log.
# Builds nothing: run tools/build.sh (or tools/test.sh) first. MBUS_BUILD_DIR selects the build.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MBUS_BUILD_DIR:-$root/build}
runs=${1:?usage: repeat_tests.sh <runs> [ctest arguments...]}
shift
[ -f "$build/CTestTestfile.cmake" ] || { echo "no build in $build: run tools/build.sh first" >&2; exit 2; }
prefix=$(sed -n 's/^MBUS_WINEPREFIX:PATH=//p' "$build/CMakeCache.txt")
[ -n "$prefix" ] || { echo "no Wine prefix set in $build/CMakeCache.txt" >&2; exit 2; }
mkdir -p "$build/repeat"
failed_runs=0
for ((k = 1; k <= runs; k++)); do
  # A fresh prefix: end the old one's processes, then remove it; ctest's first test makes it anew.
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1
    WINEPREFIX=$prefix timeout -k 5 60 wineserver -w </dev/null >/dev/null 2>&1
    rm -rf "$prefix"
  fi
  started=$(date +%s)
  (cd "$build" && ctest --timeout 900 -j"$(nproc)" "$@") >"$build/repeat/run-$k.log" 2>&1
  code=$?
  seconds=$(($(date +%s) - started))
  if [ "$code" -eq 0 ]; then
    echo "run $k: all passed in ${seconds} s"
    continue
  fi
  failed_runs=$((failed_runs + 1))
  echo "run $k: FAILED in ${seconds} s: $(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$build/repeat/run-$k.log" | tr '\n' ' ')"
  cp "$build/Testing/Temporary/LastTest.log" "$build/repeat/run-$k.LastTest.log"
  bash "$root/tools/failing_checks.sh" "$build/repeat/run-$k.LastTest.log" | sed 's/^/    /'
done
echo "$((runs - failed_runs)) of $runs runs green"
[ "$failed_runs" -eq 0 ]
