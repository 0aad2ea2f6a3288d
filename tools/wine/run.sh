#!/bin/bash
# run.sh <program.exe> [args...] - run a Windows program under Wine in the private prefix,
# bounded by a time-out, stdin detached. Used as the cross-compiling emulator, so ctest
# runs every test program through it.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
wineserver -p </dev/null >/dev/null 2>&1   # no-op when running; never let it inherit our pipes
exec timeout -k 10 "${MBUS_WINE_TIMEOUT:-600}" wine "$@" </dev/null
