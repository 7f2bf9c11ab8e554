#!/usr/bin/env bash
# Builds the packages into build/packages/: the Windows zip (a medium skeleton with tarnel.exe
# and tarnel-pack.exe) from the Windows build, and the .deb and .tar.gz from the Linux build.
# Builds what is missing first. Usage: scripts/package.sh [linux|windows]...  (default: both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/packages"
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(linux windows)
mkdir -p "$out"
for kind in "${kinds[@]}"; do
  case "$kind" in
    linux|windows) ;;
    *) echo "package: unknown build: $kind" >&2; exit 2 ;;
  esac
  bash "$root/scripts/build.sh" "$kind" >/dev/null
  dir="$root/build/$kind"
  (cd "$dir" && cpack -B "$dir/packages" >/dev/null)
  for file in "$dir"/packages/*.{deb,tar.gz,zip}; do
    [ -f "$file" ] || continue
    cp "$file" "$out/"
    echo "package: $out/$(basename "$file")"
  done
done
