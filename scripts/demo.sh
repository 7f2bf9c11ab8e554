#!/usr/bin/env bash
# Builds the Linux launcher and runs it on the demo medium: the medium folder examples/ is laid
# out under build/demo-medium with the launcher beside its "vur_config.ini", as on a stick.
# Stop it with Ctrl+C, or from another terminal with: build/demo-medium/tarnel -shutdown
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
bash scripts/build.sh linux >/dev/null
medium="$root/build/demo-medium"
rm -rf "$medium"
mkdir -p "$medium"
cp -a examples/. "$medium/"
cp build/linux/tarnel "$medium/tarnel"
echo "demo: starting $medium/tarnel (it waits until asked to close: press Ctrl+C to stop it)"
exec "$medium/tarnel" "$@"
