#!/usr/bin/env bash
# Compares the launcher's folder copy (the local database mirror) with `cp -r` on a tree of
# SIZE MiB: a few large files like table spaces and many small ones like table definitions, with
# files of several modes and links among them. Five rounds; each copies into fresh targets, the
# two copies in the other order than the round before, with the source in the page cache. Every
# round checks both results against the source (contents, kinds, link destinations, modes) and
# the script fails when a copy fails or a result differs.
# Usage: scripts/bench-mirror.sh [SIZE in MiB, default 1024] [work folder, default $TMPDIR or /tmp]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024}
[[ "$size" =~ ^[0-9]+$ && "$size" -ge 4 ]] || { echo "SIZE must be a number of MiB, at least 4" >&2; exit 2; }
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/tarnel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

TARNEL_JOBS=${TARNEL_JOBS:-2} bash "$root/scripts/build.sh" linux
g++ -std=c++20 -O2 -I"$root/src" "$root/tests/bench/bench_mirror.cpp" "$root/build/linux/libtarnel_core.a" \
    -o "$work/bench_mirror"

# Three quarters in six large files, a quarter in 16 x 128 small ones.
src="$work/source"
big=$(( size * 3 / 4 * 1024 / 6 ))    # KiB per large file
small=$(( size * 1024 / 4 / 2048 ))   # KiB per small file, at least 1
(( small > 0 )) || small=1
mkdir -p "$src/ibdata" "$src/site"
for i in $(seq 1 6); do head -c $((big << 10)) /dev/urandom > "$src/ibdata/ibdata$i"; done
for d in $(seq 1 16); do
  mkdir -p "$src/site/db$d"
  for f in $(seq 1 128); do head -c $((small << 10)) /dev/urandom > "$src/site/db$d/t$f.ibd"; done
done
chmod 0640 "$src/site/db1/t1.ibd"; chmod 0444 "$src/site/db1/t2.ibd"; chmod 0755 "$src/site/db1/t3.ibd"
ln -s db1 "$src/site/current"; ln -s ../ibdata/ibdata1 "$src/site/ibdata_link"; ln -s /nonexistent "$src/site/dangling"
du -sh "$src"
warm() { cat "$src"/ibdata/* "$src"/site/*/* > /dev/null 2>&1 || true; }
warm

# Kinds and link destinations of every entry; modes of every entry but the links.
listing() { (cd "$1" && find . -mindepth 1 -printf '%y %p -> %l\n' | LC_ALL=C sort); }
modes() { (cd "$1" && find . -mindepth 1 ! -type l -printf '%y %m %p\n' | LC_ALL=C sort); }
# The launcher's copy: folders 0700, files the owner's bits of the source plus the owner's write
# right; cp -r: the source's bits under the umask.
expected_modes() {
  local kind=$1 type mode path m
  modes "$src" | while read -r type mode path; do
    m=$((8#$mode))
    if [ "$kind" = cp ]; then
      m=$(( m & ~8#$(umask) ))
    elif [ "$type" = d ]; then
      m=$((8#700))
    else
      m=$(( (m & 8#700) | 8#200 ))
    fi
    printf '%s %o %s\n' "$type" "$m" "$path"
  done
}
check() {
  local kind=$1 target=$2
  diff -r --no-dereference "$src" "$target" > /dev/null || { echo "round $round: $kind copy differs in content" >&2; exit 1; }
  diff <(listing "$src") <(listing "$target") > /dev/null || { echo "round $round: $kind copy differs in kinds or links" >&2; exit 1; }
  diff <(expected_modes "$kind" | LC_ALL=C sort) <(modes "$target") > "$work/modes.diff" ||
    { echo "round $round: $kind copy has other modes:" >&2; head -20 "$work/modes.diff" >&2; exit 1; }
}

now() { date +%s.%N; }
time_copy() {
  local kind=$1 target=$2 t0
  t0=$(now)
  if [ "$kind" = cp ]; then cp -r "$src" "$target"; else "$work/bench_mirror" "$src" "$target" > /dev/null; fi ||
    { echo "round $round: $kind copy failed" >&2; exit 1; }
  echo "$(now) - $t0" | bc
}

# Timed into the page cache (the disk flush is the machine's, not the copy's). Each copy starts
# from the same state: no earlier target in the cache, nothing dirty.
fresh() { rm -rf "$work/t_cp" "$work/t_ours"; sync; warm; }
cp_times=() ours_times=()
for round in 1 2 3 4 5; do
  if (( round % 2 )); then order=(cp ours); else order=(ours cp); fi
  for kind in "${order[@]}"; do
    fresh
    t=$(time_copy "$kind" "$work/t_$kind")
    check "$kind" "$work/t_$kind"
    if [ "$kind" = cp ]; then c=$t; else o=$t; fi
  done
  echo "round $round (${order[0]} first): cp -r ${c}s, CopyFolderTree ${o}s, both checked"
  cp_times+=("$c") ours_times+=("$o")
done
# The fastest round is the copy's own speed; slower ones waited for a shared disk.
nth() { local n=$1; shift; printf '%s\n' "$@" | sort -n | sed -n "${n}p"; }
for which in best:1 median:3; do
  c=$(nth "${which#*:}" "${cp_times[@]}") o=$(nth "${which#*:}" "${ours_times[@]}")
  echo "${which%:*}: cp -r ${c}s, CopyFolderTree ${o}s, ratio $(echo "scale=2; $o / $c" | bc)"
done
