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
rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
start_wine
# --no-tests=error: a run that finds no tests at all (a -R that matches nothing, a build tree
# without any) would otherwise count as passed.
ctest --test-dir "$dir" --output-on-failure --no-tests=error "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
# Failed tests run once more, one at a time, on a fresh server: a crash of wine's own server takes
# down whatever tests were running at that moment through no fault of theirs, and a test that
# fails only under the load of the parallel run is named (in $TARNEL_UNSTEADY_LOG when set) to be
# mended. A test that fails again fails the run.
if [ "$rc" -ne 0 ] && [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
  failed=$(tr '\n' ' ' < "$dir/Testing/Temporary/LastTestsFailed.log")
  grep -q "wineserver crashed" "$log" && echo "wine-tests: the wine server crashed during the run"
  echo "wine-tests: running the failed tests once more, one at a time: $failed"
  wineserver -k 2>/dev/null
  start_wine
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --rerun-failed
  rc=$?
  if [ "$rc" -eq 0 ] && [ -n "${TARNEL_UNSTEADY_LOG:-}" ]; then
    echo "windows (wine): $failed" >> "$TARNEL_UNSTEADY_LOG"
  fi
fi
rm -f "$log"
wineserver -k
exit $rc
