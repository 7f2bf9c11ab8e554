#!/usr/bin/env bash
# Configures and builds one of the builds: linux, linux-asan or windows.
# Usage: scripts/build.sh linux|linux-asan|windows [extra cmake arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: build.sh linux|linux-asan|windows}
shift
dir="$root/build/$kind"
args=(-S "$root" -B "$dir" -G Ninja)
case "$kind" in
  linux) ;;
  linux-asan) args+=(-DTARNEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  windows) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake") ;;
  *) echo "unknown build: $kind" >&2; exit 2 ;;
esac
cmake "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "${TARNEL_JOBS:-$(nproc)}"
