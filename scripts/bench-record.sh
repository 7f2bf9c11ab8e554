#!/usr/bin/env bash
# Times what the run's record adds to a start-up: its nine saves (a new file renamed over the
# old each time) and its removal, in a folder on the disk the state folder lies on.
# Usage: scripts/bench-record.sh [folder, default a new one under ~/.local/state]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
parent=${1:-${XDG_STATE_HOME:-$HOME/.local/state}}
mkdir -p "$parent"
work=$(mktemp -d "$parent/tarnel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

TARNEL_JOBS=${TARNEL_JOBS:-2} bash "$root/scripts/build.sh" linux
g++ -std=c++20 -O2 -I"$root/src" "$root/tests/bench/bench_run_record.cpp" "$root/build/linux/libtarnel_core.a" \
    -ltomcrypt -lminizip -lpthread -o "$work/bench_run_record"
df -T "$work" | awk 'NR == 2 { printf "file system: %s\n", $2 }'
"$work/bench_run_record" "$work/" 200
