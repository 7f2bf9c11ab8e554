#!/usr/bin/env bash
# Times reading a 10 MB settings file: ordinary keys, many unknown keys and one value longer than
# the reader's largest buffer (it is read again at every enlargement of the buffer).
# Usage: scripts/bench-settings.sh [work folder, default $TMPDIR or /tmp]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/tarnel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

TARNEL_JOBS=${TARNEL_JOBS:-2} bash "$root/scripts/build.sh" linux
g++ -std=c++20 -O2 -I"$root/src" "$root/tests/bench/bench_settings.cpp" "$root/build/linux/libtarnel_core.a" \
    -o "$work/bench_settings"

ini="$work/vur_config.ini"
{
  printf '[http]\r\nPort=8080\r\nHostName=127.0.0.1\r\n[General]\r\nServerName=Bench\r\nUseSplash=0\r\n'
  # 5 MB of keys nobody asks for, in a section that is asked for.
  for i in $(seq 1 100000); do printf 'Unused%d=%048d\r\n' "$i" "$i"; done
  printf '[Browser]\r\nWorkOfflineTitle='
  head -c $((5 << 20)) /dev/zero | tr '\0' 'x'
  printf '\r\n[database]\r\nUseMySQL=1\r\n'
} > "$ini"
ls -l "$ini" | awk '{ printf "settings file: %d bytes\n", $5 }'
printf 'CSettings::Load, best of 3: %s s\n' "$("$work/bench_settings" "$ini" 3)"
