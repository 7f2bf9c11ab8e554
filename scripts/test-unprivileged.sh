#!/usr/bin/env bash
# Runs the Linux test program as an account other than root (default "nobody"), so that the tests
# that depend on file modes meet them as a normal user does: root opens and deletes files whatever
# their modes, so under root a test of a read-only file cannot fail. Each test runs in its own
# process, as under ctest. Tests that need root skip themselves.
#
# The build folder may lie where that account cannot go (a checkout under /root): the test program,
# the helper programs, the launcher, the test fixtures and the settings page are copied to a fresh folder the account
# can read, and the tests are told where through TARNEL_TEST_HELPER_DIR, TARNEL_TEST_SOURCE_DIR and
# TARNEL_TEST_LAUNCHER.
#
# Usage: scripts/test-unprivileged.sh [build folder, default build/linux] [gtest filter, default all]
# Environment: TARNEL_TEST_USER (default nobody), TARNEL_JOBS (default the number of processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/linux}" && pwd)
filter=${2:-*}
account=${TARNEL_TEST_USER:-nobody}
jobs=${TARNEL_JOBS:-$(nproc)}

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the ordinary test run already ran as $(id -un); nothing more to do"
  exit 0
fi
command -v setpriv > /dev/null || { echo "setpriv is missing (package util-linux)" >&2; exit 1; }
uid=$(id -u "$account") gid=$(id -g "$account")

# Under /tmp whatever TMPDIR says: TMPDIR may lie inside a folder the account cannot pass.
stage=$(mktemp -d /tmp/tarnel-unprivileged.XXXXXX)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin/helpers" "$stage/source/tests" "$stage/source/docs" "$stage/home" "$stage/tmp" "$stage/logs"
cp "$build/tests/tarnel_tests" "$build/tarnel" "$stage/bin/"
cp -r "$build/helpers/." "$stage/bin/helpers/"
cp -r "$root/tests/fixtures" "$stage/source/tests/"
cp "$root/docs/settings.md" "$stage/source/docs/"
chmod 755 "$stage"
chmod -R a+rX "$stage/bin" "$stage/source"
chown "$uid:$gid" "$stage/home" "$stage/tmp"
chmod 700 "$stage/home" "$stage/tmp"

# A clean environment: the account's own home (also the working folder, which the account must be
# able to enter) and temporary folder, no variables of root's session.
cd "$stage/home"
as_account() {
  setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$stage/home" TMPDIR="$stage/tmp" LANG=C.UTF-8 \
    TARNEL_TEST_HELPER_DIR="$stage/bin/helpers/" TARNEL_TEST_SOURCE_DIR="$stage/source/" \
    TARNEL_TEST_LAUNCHER="$stage/bin/tarnel" "$@"
}

# A machine that cannot start programs as another account at all cannot hold this step: it is
# skipped with the reason, named at the end of the run (in $TARNEL_SKIPPED_LOG when set).
if ! reason=$(as_account /bin/true 2>&1); then
  echo "SKIPPED: this machine cannot start a program as $account: ${reason:-no reason given}"
  [ -n "${TARNEL_SKIPPED_LOG:-}" ] && echo "tests as $account: ${reason:-no reason given}" >> "$TARNEL_SKIPPED_LOG"
  exit 0
fi
listing=$(as_account "$stage/bin/tarnel_tests" --gtest_list_tests --gtest_filter="$filter" 2>&1) || {
  echo "$account cannot run the test program in $stage:" >&2
  echo "$listing" >&2
  exit 1
}
mapfile -t tests < <(awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' <<< "$listing")
[ "${#tests[@]}" -gt 0 ] || { echo "no tests match $filter" >&2; exit 1; }
echo "running ${#tests[@]} tests as $account ($uid:$gid), $jobs at a time"

# A test that fails is run once more on its own: one that then passes failed only under the
# load of the parallel run and is named (in $TARNEL_UNSTEADY_LOG when set) to be mended.
run_one() {
  local name=$1 log="$stage/logs/${1//\//_}.log"
  if as_account timeout 90 "$stage/bin/tarnel_tests" --gtest_filter="$name" > "$log" 2>&1; then
    return 0
  fi
  if as_account timeout 90 "$stage/bin/tarnel_tests" --gtest_filter="$name" > "$log.again" 2>&1; then
    echo "failed once as $account, passed when run again: $name"
    cat "$log"
    [ -n "${TARNEL_UNSTEADY_LOG:-}" ] && echo "as $account: $name" >> "$TARNEL_UNSTEADY_LOG"
    return 0
  fi
  echo "FAILED as $account: $name"
  cat "$log"
  return 1
}
export -f run_one as_account
export stage uid gid account
failed=0
printf '%s\n' "${tests[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {} || failed=1
if [ "$failed" -ne 0 ]; then
  echo "some tests FAILED as $account" >&2
  exit 1
fi
echo "all ${#tests[@]} tests passed as $account"
