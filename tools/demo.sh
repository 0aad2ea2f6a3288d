#!/bin/bash
# demo.sh - set up a fresh machine, build, and run the server on its built-in demo under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MBUS_BUILD_DIR:-$root/build}
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build" >/dev/null
export MBUS_SOURCE_DIR=$root MBUS_BINARY_DIR=$build
bash "$root/tools/wine/prefix.sh" start
trap 'bash "$root/tools/wine/prefix.sh" stop' EXIT
python3 "$root/tools/demo.py" "$@"
