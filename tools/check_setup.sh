#!/bin/bash
# check_setup.sh - proves that tools/setup.sh installs everything the scripts call, without
# a fresh machine: for each command and file in setup.sh's list of needs, the Debian
# package that owns it (dpkg -S on the resolved path) must be one setup.sh installs, one
# reached from those through Depends alone (setup.sh installs without recommends), or an
# essential package (on every Debian system). Run after setup.sh; fails with the command
# and its package for each one that a fresh machine would lack.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
setup=$root/tools/setup.sh

mapfile -t packages < <(bash "$setup" --list-packages)
mapfile -t needs < <(bash "$setup" --list-needs)

# Every package an install of the list brings, by Depends and Pre-Depends only.
declare -A reached=()
while read -r name; do
  reached[${name%%:*}]=1
done < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances "${packages[@]}" 2>/dev/null | grep -v '^[[:space:]<]')
for p in "${packages[@]}"; do
  [ -n "${reached[$p]:-}" ] || { echo "check_setup: apt-cache knows no package $p (apt-get update?)" >&2; exit 1; }
done

# The package owning a path, architecture suffix dropped; empty when dpkg knows none.
owner() {
  dpkg -S "$1" 2>/dev/null | grep -v '^diversion' | head -n1 | sed 's/: .*//; s/,.*//; s/:.*//'
}

# The resolved path of a need: commands through PATH, then Debian's own folders when
# the PATH one belongs to no package (a shim of a version manager, say).
resolve() {
  local need=$1 path
  if [[ $need == /* ]]; then
    [ -e "$need" ] && readlink -f "$need"
    return
  fi
  path=$(command -v "$need" 2>/dev/null) || path=""
  if [ -n "$path" ] && dpkg -S "$(readlink -f "$path")" >/dev/null 2>&1; then
    readlink -f "$path"
    return
  fi
  for dir in /usr/bin /bin /usr/sbin /sbin; do
    [ -e "$dir/$need" ] && { readlink -f "$dir/$need"; return; }
  done
}

# How a fresh machine gets a package: "installed" (by setup.sh, or through Depends),
# "essential", or nothing.
provided() {
  if [ -n "${reached[$1]:-}" ]; then echo installed
  elif [ "$(dpkg-query -W -f='${Essential}' "$1" 2>/dev/null)" = yes ]; then echo essential
  fi
}

failed=0
for entry in "${needs[@]}"; do
  read -r need named <<<"$entry"
  path=$(resolve "$need")
  if [ -z "$path" ]; then
    echo "FAIL $need: not on this machine (package $named; run tools/setup.sh)"
    failed=1
    continue
  fi
  package=$(owner "$path")
  how=$(provided "$package")
  if [ -z "$package" ]; then
    echo "FAIL $need: $path belongs to no Debian package (setup.sh names $named)"
    failed=1
  elif [ -z "$how" ]; then
    echo "FAIL $need: $path comes from $package, which setup.sh neither installs nor reaches through Depends"
    failed=1
  elif [ -z "$(provided "$named")" ]; then
    echo "FAIL $need: setup.sh names $named for it, which it does not install"
    failed=1
  else
    echo "ok   $need: $path ($package, $how)"
  fi
done
[ $failed -eq 0 ] && echo "check_setup: setup.sh provides every command and file the scripts use"
exit $failed
