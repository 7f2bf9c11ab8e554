#!/usr/bin/env bash
# Compares the launcher's folder copy (the local database mirror) with `cp -r` on a 1 GiB tree:
# a few large files like table spaces and many small ones like table definitions. Each copy runs
# five times into a fresh target, alternating, with the source already in the page cache.
# Usage: scripts/bench-mirror.sh [work folder, default $TMPDIR or /tmp]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/tarnel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

TARNEL_JOBS=${TARNEL_JOBS:-2} bash "$root/scripts/build.sh" linux
g++ -std=c++20 -O2 -I"$root/src" "$root/tests/bench/bench_mirror.cpp" "$root/build/linux/libtarnel_core.a" \
    -o "$work/bench_mirror"

src="$work/source"
mkdir -p "$src/ibdata" "$src/site"
for i in $(seq 1 6); do head -c $((128 << 20)) /dev/urandom > "$src/ibdata/ibdata$i"; done   # 768 MiB
for d in $(seq 1 16); do
  mkdir -p "$src/site/db$d"
  for f in $(seq 1 128); do head -c $((128 << 10)) /dev/urandom > "$src/site/db$d/t$f.ibd"; done  # 256 MiB
done
du -sh "$src"
cat "$src"/ibdata/* "$src"/site/*/* > /dev/null   # warm the page cache

now() { date +%s.%N; }
time_cp() { local t0; t0=$(now); cp -r "$src" "$1"; echo "$(now) - $t0" | bc; }
time_ours() { local t0; t0=$(now); "$work/bench_mirror" "$src" "$1" > /dev/null; echo "$(now) - $t0" | bc; }

# Timed into the page cache (the disk flush is the machine's, not the copy's); the order
# alternates, and one round in two checks the mirror against the source.
cp_times=() ours_times=()
for round in 1 2 3 4 5; do
  # Each copy starts from the same state: no earlier target in the cache, nothing dirty.
  fresh() { rm -rf "$work/t_cp" "$work/t_ours"; sync; cat "$src"/ibdata/* "$src"/site/*/* > /dev/null; }
  if (( round % 2 )); then
    fresh; c=$(time_cp "$work/t_cp"); fresh; o=$(time_ours "$work/t_ours")
  else
    fresh; o=$(time_ours "$work/t_ours"); diff -r "$src" "$work/t_ours" > /dev/null; fresh; c=$(time_cp "$work/t_cp")
  fi
  echo "round $round: cp -r ${c}s, CopyFolderTree ${o}s"
  cp_times+=("$c") ours_times+=("$o")
done
# The fastest round is the copy's own speed; slower ones waited for a shared disk.
nth() { local n=$1; shift; printf '%s\n' "$@" | sort -n | sed -n "${n}p"; }
for which in best:1 median:3; do
  c=$(nth "${which#*:}" "${cp_times[@]}") o=$(nth "${which#*:}" "${ours_times[@]}")
  echo "${which%:*}: cp -r ${c}s, CopyFolderTree ${o}s, ratio $(echo "scale=2; $o / $c" | bc)"
done
