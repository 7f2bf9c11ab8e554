#!/usr/bin/env bash
# Runs the Linux test program as an account other than root (default "nobody"), so that the tests
# that depend on file modes meet them as a normal user does: root opens and deletes files whatever
# their modes, so under root a test of a read-only file cannot fail. Each test runs in its own
# process, as under ctest. Tests that need root skip themselves.
#
# The build folder may lie where that account cannot go (a checkout under /root, or inside a private
# mktemp folder): the test program, the helper programs, the launcher, the packing tool, the test
# fixtures and the settings page are copied to a fresh folder the account can read, and the tests
# are told where through TARNEL_TEST_HELPER_DIR, TARNEL_TEST_SOURCE_DIR, TARNEL_TEST_LAUNCHER and
# TARNEL_TEST_PACK_TOOL.
#
# So that no test depends on where the checkout lies, the tests never see it: each runs in a mount
# namespace of its own where an empty folder covers the checkout and the build folder, and with
# TARNEL_TEST_STAGED=1 a test that asks for a compiled-in path without its override ends at once,
# naming the path. A test that still reaches into the checkout fails, and the failures name it.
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
cp "$build/tests/tarnel_tests" "$build/tarnel" "$build/tarnel-pack" "$stage/bin/"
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
    TARNEL_TEST_LAUNCHER="$stage/bin/tarnel" TARNEL_TEST_PACK_TOOL="$stage/bin/tarnel-pack" \
    TARNEL_TEST_STAGED=1 "$@"
}

export stage uid gid account

# The folders the tests must not reach: the checkout, and the build folder when it lies elsewhere.
hidden=("$root")
case "$build/" in "$root"/*) ;; *) hidden+=("$build") ;; esac
# Runs a command as the account with the hidden folders covered by empty ones, in a mount
# namespace of its own (the covers end with it).
hide_script='for folder in "${@:2:$1}"; do mount -t tmpfs -o size=16k,mode=0555 tarnel-hidden "$folder" || exit 97; done; shift $(($1 + 1)); exec "$@"'
as_account_hidden() {
  unshare --mount --propagation private bash -c "$hide_script" _ "${#hidden[@]}" "${hidden[@]}" \
    bash -c "$(declare -f as_account); as_account \"\$@\"" _ "$@"
}

# A machine that cannot start programs as another account at all cannot hold this step: it is
# skipped with the reason, named at the end of the run (in $TARNEL_SKIPPED_LOG when set).
if ! reason=$(as_account /bin/true 2>&1); then
  echo "SKIPPED: this machine cannot start a program as $account: ${reason:-no reason given}"
  [ -n "${TARNEL_SKIPPED_LOG:-}" ] && echo "tests as $account: ${reason:-no reason given}" >> "$TARNEL_SKIPPED_LOG"
  exit 0
fi
case "$stage/" in
  "$root"/*) hiding="the staging folder lies inside the checkout" ;;
  *) hiding=$(as_account_hidden /bin/true 2>&1) && hiding= || hiding=${hiding:-cannot make a mount namespace} ;;
esac
if [ -n "$hiding" ]; then
  echo "NOTE: the checkout stays visible to the tests: $hiding"
  [ -n "${TARNEL_SKIPPED_LOG:-}" ] && echo "hiding the checkout from the tests as $account: $hiding" >> "$TARNEL_SKIPPED_LOG"
  run_as() { as_account "$@"; }
else
  run_as() { as_account_hidden "$@"; }
fi
listing=$(run_as "$stage/bin/tarnel_tests" --gtest_list_tests --gtest_filter="$filter" 2>&1) || {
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
  if run_as timeout 90 "$stage/bin/tarnel_tests" --gtest_filter="$name" > "$log" 2>&1; then
    return 0
  fi
  if run_as timeout 90 "$stage/bin/tarnel_tests" --gtest_filter="$name" > "$log.again" 2>&1; then
    echo "failed once as $account, passed when run again: $name"
    cat "$log"
    [ -n "${TARNEL_UNSTEADY_LOG:-}" ] && echo "as $account: $name" >> "$TARNEL_UNSTEADY_LOG"
    return 0
  fi
  echo "FAILED as $account: $name"
  cat "$log"
  return 1
}
export -f run_one run_as as_account as_account_hidden
export hide_script root build
HIDDEN_FOLDERS=$(printf '%s\n' "${hidden[@]}")
export HIDDEN_FOLDERS
failed=0
printf '%s\n' "${tests[@]}" | xargs -P "$jobs" -I{} bash -c 'mapfile -t hidden <<< "$HIDDEN_FOLDERS"; run_one "$1"' _ {} || failed=1
if [ "$failed" -ne 0 ]; then
  # The lines of the failed tests that name a path inside the checkout: the test reached for it.
  for folder in "${hidden[@]}"; do
    grep -h -F "$folder/" "$stage"/logs/*.again 2>/dev/null | sort -u | head -n 20 |
      sed "s|^|a test reached into the checkout ($folder): |" >&2 || true
  done
  echo "some tests FAILED as $account" >&2
  exit 1
fi
echo "all ${#tests[@]} tests passed as $account"
