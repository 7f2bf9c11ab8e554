#!/usr/bin/env bash
# Sets up a fresh machine (packages, cross-built Windows libraries), builds the Linux build,
# the Linux build with AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build, the
# Linux build with ThreadSanitizer and the fuzz targets, and runs every test: Linux natively,
# Windows under wine inside a virtual display, the Linux tests again under ThreadSanitizer, and
# each fuzz target for a minute. Exits non-zero when anything fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
status=0

failures=()
# Each step's output also goes to a file of its own: when the step fails, its failure lines
# (the assertions, the names of failed tests, what could not run) are repeated in the summary,
# so that a log read only from its tail shows why.
step_logs=$(mktemp -d "${TMPDIR:-/tmp}/tarnel-steps.XXXXXX")
step_log=/dev/null
step_count=0
step() {
  printf '\n==== %s ====\n' "$*"
  step_count=$((step_count + 1))
  step_log="$step_logs/$step_count.log"
  : > "$step_log"
}
# A program a step leaves running (a wine server, say) may hold the output open: the copy is
# waited for a few seconds, never for that program.
logged() {
  local rc copier fifo="$step_log.fifo"
  mkfifo "$fifo" || { "$@"; return; }
  tee -a "$step_log" < "$fifo" &
  copier=$!
  "$@" > "$fifo" 2>&1
  rc=$?
  for _ in $(seq 50); do kill -0 "$copier" 2>/dev/null || break; sleep 0.1; done
  rm -f "$fifo"
  return "$rc"
}
failure_lines() {
  grep -E -A6 ': Failure$|FAILED|cannot|[Ee]rror[: ]|\*\*\*(Failed|Exception|Timeout)|Sanitizer' "$1" |
    grep -v -E '^[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' | head -n 40
}
fail() {
  echo "FAILED: $*" >&2
  failures+=("$*")
  local lines
  lines=$(failure_lines "$step_log" | sed 's/^/    | /')
  [ -z "$lines" ] || failures+=("$lines")
  status=1
}
# Tests that failed in a parallel run and passed when run again alone, one line per step: named
# at the end, where a log read from its tail shows them, to be mended.
unsteady_log=$(mktemp "${TMPDIR:-/tmp}/tarnel-unsteady.XXXXXX")
export TARNEL_UNSTEADY_LOG="$unsteady_log"
# Steps this machine cannot hold, with the reason: named at the end too.
skipped_log=$(mktemp "${TMPDIR:-/tmp}/tarnel-skipped.XXXXXX")
export TARNEL_SKIPPED_LOG="$skipped_log"

# ctest, then the failed tests once more, one at a time and on their own. A test that fails again
# fails the step; its name is in the step's output, which the summary repeats.
# Usage: run_ctest LABEL BUILD_DIR [ctest arguments]
run_ctest() {
  local label=$1 dir=$2 failed
  shift 2
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$dir" "$@" && return 0
  failed=$(tr '\n' ' ' < "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
  [ -n "$failed" ] || return 1
  echo "$label: running the failed tests once more, one at a time: $failed"
  if ctest --test-dir "$dir" --rerun-failed --output-on-failure; then
    echo "$label: $failed" >> "$unsteady_log"
    return 0
  fi
  echo "$label: FAILED twice: $(tr '\n' ' ' < "$dir/Testing/Temporary/LastTestsFailed.log")"
  return 1
}

step "dependencies"
bash scripts/setup-deps.sh || { echo "setup failed" >&2; exit 1; }

for kind in linux linux-asan windows linux-tsan fuzz; do
  step "build $kind"
  logged bash scripts/build.sh "$kind" || fail "build $kind"
done

step "tests linux"
# --no-tests=error: a run that finds no tests at all (a build tree without any) would otherwise
# count as passed.
logged run_ctest linux build/linux -j "$jobs" --output-on-failure --no-tests=error || fail "linux tests"

step "tests linux (as an account other than root)"
# Under root, modes stop nothing: the tests of read-only files and private folders run again as
# "nobody" (skipped with a note when this script itself does not run as root).
TARNEL_JOBS="$jobs" logged bash scripts/test-unprivileged.sh build/linux || fail "linux tests as another account"

step "tests linux (sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  logged run_ctest sanitizers build/linux-asan -j "$jobs" --output-on-failure --no-tests=error || fail "sanitizer tests"

step "tests windows (wine)"
logged bash scripts/wine-tests.sh build/windows -j "$jobs" || fail "windows tests"

step "tests linux (ThreadSanitizer)"
# The worker threads, the probe, the waiter and the close path run side by side: any data race in
# them stops the process with a report. The end-to-end tests run too, so the launcher's threads
# meet the real servers. Every instrumented process (test programs, helpers, the launcher they
# start) writes its reports to a file of its own: a race in a child counts even where its test
# would not notice. The suppressions name races inside other projects' code only, each with its
# reason. Some tests start programs as other accounts (nobody, daemon, the servers' workers): the
# report folder lies under /tmp whatever TMPDIR says, and every account may add reports to it,
# none remove another's; the suppressions are read from a copy of their own there.
tsan_logs=$(mktemp -d /tmp/tarnel-tsan.XXXXXX)
chmod 1733 "$tsan_logs"
install -m 0644 scripts/tsan-suppressions.txt "$tsan_logs/suppressions.txt"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$tsan_logs/suppressions.txt log_path=$tsan_logs/report" \
  logged run_ctest ThreadSanitizer build/linux-tsan -j "$jobs" --output-on-failure --no-tests=error || fail "ThreadSanitizer tests"
if compgen -G "$tsan_logs/report*" > /dev/null; then
  cat "$tsan_logs"/report* >&2
  fail "ThreadSanitizer reports: $(grep -h '^SUMMARY:' "$tsan_logs"/report* | sort | uniq -c | tr '\n' ';')"
fi
rm -rf "$tsan_logs"

step "fuzzing (a minute per target)"
logged bash scripts/fuzz.sh --time 60 --jobs "$jobs" || fail "fuzzing"

step "packages"
# The Windows zip, the .deb and the .tar.gz, unpacked and run as a user receives them.
logged bash -c 'bash scripts/package.sh && bash scripts/test-packages.sh' || fail "packages"

if [ -s "$unsteady_log" ]; then
  step "tests that failed once and passed when run again (to be mended)"
  cat "$unsteady_log"
fi
if [ -s "$skipped_log" ]; then
  step "steps this machine cannot hold (skipped)"
  cat "$skipped_log"
fi
rm -f "$unsteady_log" "$skipped_log"
if [ "$status" -eq 0 ]; then
  step "all tests passed"
else
  step "some tests FAILED"
  printf '%s\n' "${failures[@]}"
fi
rm -rf "$step_logs"
exit "$status"
