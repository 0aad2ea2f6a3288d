#!/bin/bash
# test.sh - set up a fresh machine, build, and run every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MBUS_BUILD_DIR:-$root/build}
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build"
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)" "$@"
