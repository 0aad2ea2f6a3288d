#!/bin/bash
# run.sh <program.exe> [args...] - run a Windows program under Wine in the private prefix,
# bounded by a time-out, stdin detached. Used as the cross-compiling emulator, so ctest
# runs every test program through it. A failing end is named with its exit code, so that
# a program that ends without a word still leaves a trace in the test's output.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
wineserver -p </dev/null >/dev/null 2>&1   # no-op when running; never let it inherit our pipes
timeout -k 10 "${MBUS_WINE_TIMEOUT:-600}" wine "$@" </dev/null
code=$?
[ "$code" -eq 0 ] || echo "run.sh: $(basename "$1") ended with exit code $code" >&2
exit "$code"
