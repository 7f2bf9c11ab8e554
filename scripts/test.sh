#!/usr/bin/env bash
# Sets up a fresh machine (packages, cross-built Windows libraries), builds the Linux build,
# the Linux build with AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build,
# and runs every test: Linux natively, Windows under wine inside a virtual display.
# Exits non-zero when anything fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
status=0

step() { printf '\n==== %s ====\n' "$*"; }
fail() { echo "FAILED: $*" >&2; status=1; }

step "dependencies"
bash scripts/setup-deps.sh || { echo "setup failed" >&2; exit 1; }

for kind in linux linux-asan windows; do
  step "build $kind"
  bash scripts/build.sh "$kind" || fail "build $kind"
done

step "tests linux"
# --no-tests=error: a run that finds no tests at all (a build tree without any) would otherwise
# count as passed.
ctest --test-dir build/linux -j "$jobs" --output-on-failure --no-tests=error || fail "linux tests"

step "tests linux (as an account other than root)"
# Under root, modes stop nothing: the tests of read-only files and private folders run again as
# "nobody" (skipped with a note when this script itself does not run as root).
TARNEL_JOBS="$jobs" bash scripts/test-unprivileged.sh build/linux || fail "linux tests as another account"

step "tests linux (sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/linux-asan -j "$jobs" --output-on-failure --no-tests=error || fail "sanitizer tests"

step "tests windows (wine)"
bash scripts/wine-tests.sh build/windows -j "$jobs" || fail "windows tests"

if [ "$status" -eq 0 ]; then
  step "all tests passed"
else
  step "some tests FAILED"
fi
exit "$status"
