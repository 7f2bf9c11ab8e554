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

start_wine() {
  wineserver -p
  wine wineboot -u >/dev/null 2>&1
}

log=$(mktemp)
start_wine
# --no-tests=error: a run that finds no tests at all (a -R that matches nothing, a build tree
# without any) would otherwise count as passed.
ctest --test-dir "$dir" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# A crash of wine's own server takes down whatever tests were running at that moment, through
# no fault of theirs. Only then are the failed tests run once more, on a fresh server.
if [ "$rc" -ne 0 ] && grep -q "wineserver crashed" "$log"; then
  echo "wine-tests: the wine server crashed during the run; running the failed tests again"
  wineserver -k 2>/dev/null
  start_wine
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --rerun-failed
  rc=$?
fi
rm -f "$log"
wineserver -k
exit $rc
