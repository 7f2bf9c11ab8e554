#!/usr/bin/env bash
# Sets up this machine, builds the Linux launcher and runs it in the foreground on a fresh demo
# medium: Apache with PHP and MariaDB serving a small notes site. The launcher prints the site's
# address once it answers and how to stop it (Ctrl+C, SIGTERM, or "tarnel -shutdown").
#
# The medium is laid out in ${TARNEL_DEMO_MEDIUM:-/var/tmp/tarnel-demo-medium}, outside the
# checkout: run as root, the web server's workers run as www-data and must be able to pass every
# folder on the way to the site, which a checkout in a root-only folder would not allow.
# With --bundle the medium carries its own servers (Apache, PHP, MariaDB and their libraries,
# copied by tarnel-bundle) instead of links into this machine's packages.
# Usage: scripts/demo.sh [--bundle] [launcher options, e.g. -urlparam TEXT]
set -euo pipefail
layout=()
if [ "${1:-}" = --bundle ]; then layout=(--bundle); shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
medium=${TARNEL_DEMO_MEDIUM:-/var/tmp/tarnel-demo-medium}
case "$medium" in
  /*) ;;
  *) medium="$PWD/$medium" ;;
esac
medium=${medium%/}
[[ -n "$medium" && "$medium" != / ]] || { echo "demo: TARNEL_DEMO_MEDIUM must name a folder of its own" >&2; exit 2; }

# Only what the demo needs: the launcher's build tools and the servers (the tests, the Windows
# build and the browsers are set up by scripts/test.sh).
bash scripts/setup-deps.sh --demo
bash scripts/build.sh demo >/dev/null

# A launcher still running on the previous medium would lose its files under it.
launcher=$(realpath -m "$medium/tarnel")
for exe in /proc/[0-9]*/exe; do
  if [ "$(readlink "$exe" 2>/dev/null)" = "$launcher" ]; then
    pid=${exe#/proc/}; pid=${pid%/exe}
    echo "demo: a launcher (process $pid) still runs on $medium; stop it first: $medium/tarnel -shutdown" >&2
    exit 1
  fi
done

rm -rf "$medium"
bash scripts/make-medium.sh "${layout[@]}" "$medium" "$root/build/demo/tarnel"
# Run as root, the workers (www-data) must pass every folder on the way to the site.
if [ "$(id -u)" -eq 0 ] && ! runuser -u www-data -- test -r "$medium/htdocs/index.php"; then
  echo "demo: the web server's account (www-data) cannot reach $medium/htdocs; choose a folder it can pass with TARNEL_DEMO_MEDIUM" >&2
  exit 2
fi
echo "demo: the medium is $medium; starting its launcher"
exec "$medium/tarnel" "$@"
