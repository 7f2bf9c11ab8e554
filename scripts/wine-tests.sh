#!/usr/bin/env bash
# Runs the Windows build's tests under wine: a prefix of its own, a virtual display (windows
# cannot be created without one) and a warm wineserver, which takes each test from seconds to
# milliseconds. Usage: scripts/wine-tests.sh BUILD_DIR [ctest arguments]
set -uo pipefail
dir=${1:?usage: wine-tests.sh BUILD_DIR [ctest arguments]}
shift
export WINEPREFIX="${TARNEL_WINEPREFIX:-$HOME/.cache/tarnel-wine}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="fixme-all"
export WINEARCH=win64
mkdir -p "$WINEPREFIX"

if [ -z "${TARNEL_IN_XVFB:-}" ]; then
  TARNEL_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$dir" "$@"
fi

wineserver -p
wine wineboot -u >/dev/null 2>&1
ctest --test-dir "$dir" --output-on-failure "$@"
rc=$?
wineserver -k
exit $rc
