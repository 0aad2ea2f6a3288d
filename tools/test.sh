#!/bin/bash
# test.sh - set up a fresh machine, build, and run every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MBUS_BUILD_DIR:-$root/build}
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build"
cd "$build"
if ! ctest --output-on-failure --timeout 900 -j"$(nproc)" "$@"; then
  # The full output above can be long: the failing checks once more, last.
  echo "==== failing checks ===="
  bash "$root/tools/failing_checks.sh" Testing/Temporary/LastTest.log
  exit 1
fi
