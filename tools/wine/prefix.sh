#!/bin/bash
# prefix.sh start|stop - create the private Wine prefix when missing and start Wine's
# background processes detached from every pipe; or end the prefix's processes.
# Wine's services inherit the first caller's stdout/stderr: started from ctest or a
# CI pipe they would keep that pipe open and the reader would wait for ever.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bound=${MBUS_WINE_BOOT_TIMEOUT:-180}

start() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    timeout -k 5 "$bound" wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot failed" >&2; return 1; }
    timeout -k 5 "$bound" wineserver -w </dev/null >/dev/null 2>&1
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  timeout -k 5 "$bound" wine cmd /c exit 0 </dev/null >/dev/null 2>&1 \
    || { echo "Wine does not start in $WINEPREFIX" >&2; return 1; }
  # The OPC proxy/stub DLL is registered afresh now, before the tests run side by side.
  rm -f "$WINEPREFIX/mbus-proxy-registered"
  if [ -n "${MBUS_BINARY_DIR:-}" ] && [ -f "$MBUS_BINARY_DIR/idl/OpcProxy.dll" ]; then
    PYTHONPATH="$(dirname "${BASH_SOURCE[0]}")" python3 -c 'import winetest; winetest.register_proxy_dll()' \
      || { echo "the OPC proxy/stub DLL does not register" >&2; return 1; }
  fi
  echo "Wine prefix ready: $WINEPREFIX"
}

stop() {
  [ -d "$WINEPREFIX" ] || return 0
  wineserver -k </dev/null >/dev/null 2>&1
  timeout -k 5 60 wineserver -w </dev/null >/dev/null 2>&1
  return 0
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
