#!/usr/bin/env bash
# Compares the launcher's unpacking of an encrypted database archive with the plain tools doing
# the same work: `openssl enc -d -aes-256-ctr` into a zip file, then `unzip` of that file (the
# counter of openssl's mode runs the other way round; the work is the same). The data folder of
# SIZE MiB is database-like: half table spaces of rows (compressible), half random pages
# (incompressible), and many small table definitions. It is packed by tarnel-pack with the
# launcher's password. Rounds alternate which side goes first; both read the archive from the
# page cache. Every round checks both unpacked folders against the data; medians of the seconds
# and of the peak memory (maximum resident set) are printed.
# Usage: scripts/bench-archive.sh [SIZE in MiB, default 1024] [ROUNDS, default 5] [work folder, default /var/tmp]
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1024}
rounds=${2:-5}
[[ "$size" =~ ^[0-9]+$ && "$size" -ge 8 ]] || { echo "SIZE must be a number of MiB, at least 8" >&2; exit 2; }
[[ "$rounds" =~ ^[0-9]+$ && "$rounds" -ge 1 && "$rounds" -le 50 ]] || { echo "ROUNDS must be 1..50" >&2; exit 2; }
for tool in openssl unzip /usr/bin/time python3; do
  command -v "$tool" > /dev/null || { echo "bench: $tool is needed (apt-get install openssl unzip time python3)" >&2; exit 1; }
done
work=$(mktemp -d "${3:-/var/tmp}/tarnel-bench-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT

TARNEL_JOBS=${TARNEL_JOBS:-2} bash "$root/scripts/build.sh" linux > /dev/null
pack="$root/build/linux/tarnel-pack"
[ -x "$pack" ] || { echo "bench: $pack is missing" >&2; exit 1; }
g++ -std=c++20 -O2 -I"$root/src" -I"$root/build/linux" -I"$root/resources" "$root/tests/bench/bench_archive.cpp" \
    "$root/build/linux/libtarnel_core.a" $(pkg-config --cflags --libs libtomcrypt minizip zlib) -pthread \
    -o "$work/bench_archive"

data="$work/data"
mkdir -p "$data/mysql" "$data/site"
half=$(( size / 2 ))
python3 - "$data/site" "$half" <<'PY'
import random, sys
folder, mib = sys.argv[1], int(sys.argv[2])
random.seed(7)
files = 8
names = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
row = 0
for f in range(files):
    with open("%s/rows%d.ibd" % (folder, f), "w") as out:
        written = 0
        while written < (mib << 20) // files:
            lines = []
            for _ in range(10000):
                row += 1
                lines.append("%d,%s-%d,2026-%02d-%02d,%d.%02d,%s\n" % (
                    row, random.choice(names), row % 977, row % 12 + 1, row % 28 + 1,
                    random.randrange(100000), row % 100, "active" if row % 3 else "closed"))
            chunk = "".join(lines)
            out.write(chunk)
            written += len(chunk)
PY
for i in $(seq 1 8); do head -c $(( (size - half) * 1024 / 8 ))K /dev/urandom > "$data/site/pages$i.ibd"; done
for i in $(seq 1 400); do printf 'table %d definition\n' "$i" > "$data/site/t$i.frm"; done
for i in $(seq 1 40); do head -c 4096 /dev/urandom > "$data/mysql/sys$i.MYD"; done
du -sh "$data"

"$pack" make "$data" "$work/dbdir.aes" --launcher "$root/build/linux/tarnel" --known-password > /dev/null
"$work/bench_archive" decrypt "$work/dbdir.aes" "$work/plain.zip" > /dev/null
key=$("$work/bench_archive" key)
iv=$(openssl rand -hex 16)
openssl enc -aes-256-ctr -K "$key" -iv "$iv" -in "$work/plain.zip" -out "$work/dbdir.ossl"
rm -f "$work/plain.zip"
ls -l "$work/dbdir.aes" "$work/dbdir.ossl"
cat "$work/dbdir.aes" "$work/dbdir.ossl" > /dev/null

# Runs one side; prints "seconds peak-KiB".
launcher() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$work/bench_archive" unpack "$work/dbdir.aes" "$work/out-l" > /dev/null
  cat "$work/time"
}
pair() {
  /usr/bin/time -f '%e %M' -o "$work/time" sh -c \
    'openssl enc -d -aes-256-ctr -K "$1" -iv "$2" -in "$3/dbdir.ossl" -out "$3/pair.zip" && unzip -q "$3/pair.zip" -d "$3/out-p"' \
    pair "$key" "$iv" "$work"
  cat "$work/time"
}
check() { diff -rq "$data" "$1/dbdir" > /dev/null || { echo "bench: $1 differs from the data" >&2; exit 1; }; }

: > "$work/launcher.txt"; : > "$work/pair.txt"
for round in $(seq 1 "$rounds"); do
  rm -rf "$work/out-l" "$work/out-p" "$work/pair.zip"; mkdir -p "$work/out-l"
  if (( round % 2 )); then launcher >> "$work/launcher.txt"; pair >> "$work/pair.txt"
  else pair >> "$work/pair.txt"; launcher >> "$work/launcher.txt"; fi
  check "$work/out-l"; check "$work/out-p"
  echo "round $round: launcher $(tail -n1 "$work/launcher.txt"), openssl+unzip $(tail -n1 "$work/pair.txt")"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for side in launcher pair; do
  printf '%-9s median %s s, peak memory %s MiB\n' "$side" "$(cut -d' ' -f1 "$work/$side.txt" | median)" \
    "$(cut -d' ' -f2 "$work/$side.txt" | median | awk '{ printf "%.1f", $1 / 1024 }')"
done
