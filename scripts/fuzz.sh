#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz (built by scripts/build.sh fuzz, which this script
# runs first when the build is missing), each for a time or a number of executions, a few at a
# time, at the lowest scheduling priority. Each target starts from its seed corpus
# tests/fuzz/<target>/corpus (never written to) and keeps what it learns in
# build/fuzz/work/<target>/corpus for the next run; inputs that crash or fail a check are saved in
# build/fuzz/work/<target>/ as crash-*, timeout-* or oom-* files. Every target's scratch files lie
# in a folder of its own under $TMPDIR (else /tmp), removed afterwards.
#
# Usage: scripts/fuzz.sh [--time SECONDS] [--runs N] [--jobs N] [target...]
#   --time  seconds per target (default 600; 0: no time limit)
#   --runs  stop a target after N executions (default: no limit)
#   --jobs  targets run side by side (default 2)
#   target  names of folders under tests/fuzz (default: all of them)
# Prints one line per target (executions, findings); exits non-zero when any target found one.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
time_limit=600
runs=-1
jobs=2
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_limit=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/*/; do
    name=$(basename "$dir")
    [ -f "$dir/fuzz_$name.cpp" ] && targets+=("$name")
  done
fi

build="$root/build/fuzz"
if [ ! -d "$build/fuzz" ]; then
  bash "$root/scripts/build.sh" fuzz || exit 1
fi
scratch_root=$(mktemp -d "${TMPDIR:-/tmp}/tarnel-fuzz.XXXXXX")
trap 'rm -rf "$scratch_root"' EXIT

# Runs one target; its log is build/fuzz/work/<target>/fuzz.log.
run_target() {
  local name=$1 work="$build/work/$1"
  local program="$build/fuzz/fuzz_$name" seeds="$root/tests/fuzz/$name/corpus"
  mkdir -p "$work/corpus" "$scratch_root/$name"
  local options=(-max_total_time="$time_limit" -runs="$runs" -timeout=30 -print_final_stats=1
                 -artifact_prefix="$work/")
  [ -f "$root/tests/fuzz/$name/$name.dict" ] && options+=(-dict="$root/tests/fuzz/$name/$name.dict")
  TMPDIR="$scratch_root/$name" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    nice -n 19 "$program" "${options[@]}" "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1
}

if [ ${#targets[@]} -eq 0 ]; then echo "no fuzz targets found" >&2; exit 1; fi
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then echo "no fuzz target $name in $build/fuzz" >&2; exit 1; fi
  rm -f "$build/work/$name/fuzz.log"
done
running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

status=0
for name in "${targets[@]}"; do
  log="$build/work/$name/fuzz.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -n1)
  # A run that stopped on a finding prints no final statistics; its last status line counts.
  [ -n "$executions" ] || executions=$(grep -o '^#[0-9]*' "$log" | tail -n1 | tr -d '#')
  if grep -qE '^(==[0-9]+==ERROR|SUMMARY: |fuzz target: )|^artifact_prefix=.*Test unit written' "$log"; then
    echo "$name: ${executions:-0} executions, FINDING (see $log)"
    status=1
  else
    echo "$name: ${executions:-0} executions, no findings"
  fi
done
exit "$status"
