#!/bin/bash
# setup.sh - install what a fresh Debian machine lacks to build, test and run the demo
# (idempotent), then check that every command those scripts call is there.
# --list-packages / --list-needs print the two lists below (tools/check_setup.sh reads them).
set -euo pipefail

# Installed without recommends: every command below must come from these packages or
# from what they depend on.
packages=(cmake make python3 mingw-w64 mingw-w64-tools wine wine64 libwine-dev googletest ccache socat)

# What the build, the tests and the demo call: a command name or an absolute file path,
# and the Debian package that provides it. wine/wineboot/wineserver are alternatives
# links; the packages named are the owners of the files they resolve to.
needs=(
  "cmake cmake"                                    # tools/build.sh
  "ctest cmake"                                    # tools/test.sh
  "make make"                                      # CMake's generator
  "python3 python3"                                # tests/e2e, tools/demo.py, the proxy repair
  "wine wine"                                      # tools/wine/run.sh, winetest.py
  "wineboot wine"                                  # tools/wine/prefix.sh
  "wineserver libwine"                             # tools/wine/*.sh
  "x86_64-w64-mingw32-gcc-posix gcc-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-gcc-ar-posix gcc-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-gcc-ranlib-posix gcc-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64"
  "x86_64-w64-mingw32-windmc binutils-mingw-w64-x86-64"
  "x86_64-w64-mingw32-widl mingw-w64-tools"
  "ccache ccache"
  "socat socat"                                    # pairs of ptys for serial lines
  "timeout coreutils"                              # bounds every Wine call
  "/usr/include/wine/wine/windows/unknwn.idl libwine-dev"
  "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/stdole2.tlb libwine"
  "/usr/src/googletest/CMakeLists.txt googletest"
)

case "${1:-}" in
  --list-packages) printf '%s\n' "${packages[@]}"; exit 0 ;;
  --list-needs) printf '%s\n' "${needs[@]}"; exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--list-packages|--list-needs]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

absent=0
for entry in "${needs[@]}"; do
  read -r need package <<<"$entry"
  if [[ $need == /* ]]; then
    [ -e "$need" ] && continue
    echo "setup: file $need is missing (package $package)" >&2
  else
    command -v "$need" >/dev/null 2>&1 && continue
    echo "setup: command $need is missing (package $package)" >&2
  fi
  absent=1
done
exit $absent
