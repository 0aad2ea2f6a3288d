# Source me: the environment of the private, headless Wine prefix the tests and the demo use.
# MBUS_BINARY_DIR is the build tree; the prefix lives inside it.
: "${MBUS_BINARY_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
export MBUS_BINARY_DIR
export WINEPREFIX="${WINEPREFIX:-$MBUS_BINARY_DIR/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"          # also silences the "wine32 is missing" note
export WINEDLLOVERRIDES="mscoree,mshtml="       # never offer to install Mono or Gecko
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY                   # headless: console and service programs only
