#!/usr/bin/env bash
# Takes the pictures that README.md shows under "What it looks like" (docs/screenshots/):
#  - the Windows launcher under wine on a virtual display: the splash with its progress bar, the
#    tray icon's menu and the shutdown window (needs build/windows: scripts/build.sh windows);
#  - the demo site in Firefox (headless), served by the Linux launcher on a fresh demo medium
#    (needs build/linux). Firefox and the demo's servers run together in a network namespace of
#    their own whose only device is loopback, so nothing can reach beyond this machine.
# Usage: scripts/screenshots.sh [windows|firefox|all]   (default all; run as root for the second)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/screenshots"
what=${1:-all}
mkdir -p "$out"

need() {  # need PACKAGE...: installs the Debian packages that are missing
  local package
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$package" >/dev/null
  done
}
need xvfb x11-apps imagemagick

# grab NAME: the whole virtual screen as docs/screenshots/NAME.png
grab() {
  # The packages' own programs, not whatever else of that name comes first on the search path.
  /usr/bin/xwd -root -silent | /usr/bin/convert xwd:- "$out/$1.png"
  echo "screenshots: $out/$1.png"
}

windows_shots() {
  local build="$root/build/windows" work display xvfb n=90
  while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done  # a display no one else uses
  display=:$n
  [ -x "$build/tarnel.exe" ] || { echo "screenshots: build the Windows launcher first (scripts/build.sh windows)" >&2; exit 1; }
  work=$(mktemp -d /tmp/tarnel-shots.XXXXXX)
  /usr/bin/Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display WINEPREFIX="${TARNEL_WINEPREFIX:-$HOME/.cache/tarnel-wine-shots}" WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
  sleep 1
  wineserver -p
  wine wineboot -u >/dev/null 2>&1
  # The stand-in web server of the tests keeps the run to the launcher's own windows.
  local splash
  splash="Z:$(echo "$root/examples/splash.bmp" | tr / '\\')"
  cat > "$work/shots.ini" <<INI
[General]
ServerName=Tarnel Demo
AllowOnlySingleInstance=0
UseSplash=$splash
ShowStartupProgress=1
ShowTrayIcon=1
ShowShutdownMessage={SERVER_NAME} is shutting down
KeepRunningAfterBrowserClose=1
[http]
HostName=127.0.0.1
DeleteHttpTemp=1
[Browser]
BrowserType=NONE
[Path]
PathToApache=helpers\\tarnel_sleep_ms.exe
INI
  local poke="$build/helpers/tarnel_window_poke.exe"
  wine "$build/tarnel.exe" -config "Z:$(echo "$work/shots.ini" | tr / '\\')" >/dev/null 2>&1 &
  local launcher=$!
  wine "$poke" wait-splash && grab splash
  sleep 3  # the splash closes 1.5 s after the start-up
  wine "$poke" open-tray-menu && sleep 0.5 && grab tray-menu
  wine "$poke" choose-close && wine "$poke" wait-shutdown && grab shutdown
  wait "$launcher" || true
  wineserver -k || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}

firefox_shots() {
  [ -x "$root/build/linux/tarnel" ] || { echo "screenshots: build the Linux launcher first (scripts/build.sh linux)" >&2; exit 1; }
  command -v firefox-esr >/dev/null || { echo "screenshots: firefox-esr is missing" >&2; exit 1; }
  local medium=/var/tmp/tarnel-shots-medium
  rm -rf "$medium"
  bash "$root/scripts/make-medium.sh" "$medium" "$root/build/linux/tarnel" >/dev/null
  # Everything below runs in a fresh network namespace: only loopback exists there.
  unshare -n bash -s "$medium" "$out" <<'NS'
set -euo pipefail
medium=$1 out=$2
ip link set lo up
profile=$(mktemp -d /tmp/tarnel-shots-profile.XXXXXX)
log=$(mktemp /tmp/tarnel-shots-launcher.XXXXXX)
env -u DISPLAY -u WAYLAND_DISPLAY "$medium/tarnel" >"$log" 2>&1 &
launcher=$!
url=
for _ in $(seq 600); do
  url=$(sed -n 's/.*: the site is at \(http[^ ]*\).*/\1/p' "$log" | head -n1)
  [ -n "$url" ] && break
  sleep 0.1
done
if [ -n "$url" ]; then
  HOME=$profile firefox-esr --headless --no-remote --profile "$profile" --window-size=1000,700 \
    --screenshot "$out/demo-site.png" "$url" >/dev/null 2>&1 || true
  echo "screenshots: $out/demo-site.png ($url)"
else
  echo "screenshots: the demo site did not come up:" >&2
  cat "$log" >&2
fi
"$medium/tarnel" -shutdown || true
wait "$launcher" || true
rm -rf "$profile" "$log"
NS
  rm -rf "$medium"
}

case "$what" in
  windows) windows_shots ;;
  firefox) firefox_shots ;;
  all) windows_shots; firefox_shots ;;
  *) echo "usage: scripts/screenshots.sh [windows|firefox|all]" >&2; exit 2 ;;
esac
