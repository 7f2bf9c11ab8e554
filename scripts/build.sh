#!/usr/bin/env bash
# Configures and builds one of the builds: linux, linux-asan, linux-tsan (ThreadSanitizer),
# fuzz (the libFuzzer targets of tests/fuzz, built with clang), windows, or demo (the Linux launcher
# alone, without the tests: what scripts/demo.sh needs).
# Usage: scripts/build.sh linux|linux-asan|linux-tsan|fuzz|windows|demo [extra cmake arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: build.sh linux|linux-asan|linux-tsan|fuzz|windows|demo}
shift
dir="$root/build/$kind"
args=(-S "$root" -B "$dir" -G Ninja)
targets=()
case "$kind" in
  linux) ;;
  linux-asan) args+=(-DTARNEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  linux-tsan) args+=(-DTARNEL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  # Only the fuzz targets (and the launcher): the unit tests run in the other builds.
  fuzz) args+=(-DTARNEL_FUZZ=ON -DTARNEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  windows) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake") ;;
  demo) args+=(-DTARNEL_TESTS=OFF); targets=(--target tarnel) ;;
  *) echo "unknown build: $kind" >&2; exit 2 ;;
esac
cmake "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "${TARNEL_JOBS:-$(nproc)}" "${targets[@]}"
