#!/usr/bin/env bash
# One medium for both systems: scripts/make-medium.sh --both lays out the demo with the Linux
# servers bundled and the Windows stand-in servers beside them under one vur_config.ini. The Linux
# launcher runs it for real (Apache with PHP and MariaDB from the medium), then tarnel.exe runs it
# under wine with the stand-ins; each run must serve its site, end clean and leave every file of
# the medium as it found it (the database folder aside, which the real database server writes).
# The medium's path has a blank and a non-ASCII letter.
# Usage: tests/shared_medium.sh LINUX_LAUNCHER WINDOWS_BUILD_DIR   (exit 77: cannot run here)
set -euo pipefail
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
linux_launcher=${1:?usage: shared_medium.sh LINUX_LAUNCHER WINDOWS_BUILD_DIR}
windows_build=${2:?usage: shared_medium.sh LINUX_LAUNCHER WINDOWS_BUILD_DIR}

skip() { echo "shared medium: skipped: $*"; exit 77; }
fail() { echo "shared medium: FAILED: $*" >&2; exit 1; }
[ -x "$linux_launcher" ] || skip "no Linux launcher at $linux_launcher (build it with scripts/build.sh linux)"
[ -f "$windows_build/tarnel.exe" ] || skip "no Windows build at $windows_build"
command -v wine >/dev/null || skip "wine is not installed"
[ "$(id -u)" -eq 0 ] || skip "the Linux run's servers switch accounts only for root"

# Run as root, the web server's workers (www-data) must pass every folder on the way to the site.
work=$(mktemp -d /var/tmp/tarnel-shared.XXXXXX)
chmod 0755 "$work"
medium="$work/Shared medium ä"
launcher_pid=""
cleanup() {
  # Only the launcher this script started, by its id, and only while it still runs from this medium.
  if [ -n "$launcher_pid" ] && tr '\0' ' ' <"/proc/$launcher_pid/cmdline" 2>/dev/null | grep -qF "$medium"; then
    kill -TERM "$launcher_pid" 2>/dev/null || true
    for _ in $(seq 100); do [ -d "/proc/$launcher_pid" ] || break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

TARNEL_WINDOWS_BUILD="$windows_build" bash "$root/scripts/make-medium.sh" --both "$medium" "$linux_launcher" \
  >"$work/make-medium.log" 2>&1 || { cat "$work/make-medium.log" >&2; fail "make-medium.sh --both failed"; }

# Free loopback ports for this run; no browser (the display, if any, is a virtual one).
listening() { ss -Htln "sport = :$1" | grep -q .; }
free_port() {
  local port
  for _ in $(seq 200); do
    port=$(( 20000 + RANDOM % 40000 ))
    [[ " $* " == *" $port "* ]] && continue
    listening "$port" || { echo "$port"; return 0; }
  done
  fail "no free port"
}
web_port=$(free_port)
db_port=$(free_port "$web_port")
settings="$medium/vur_config.ini"
sed -i -e "s/^Port=.*/Port=$web_port\nPortMandantory=1/" -e "s/^MySQLPort=.*/MySQLPort=$db_port/" \
  -e "s/^BrowserType=.*/BrowserType=NONE/" -e "s/^ShowTrayIcon=.*/ShowTrayIcon=0/" \
  -e "s/^UseSplash=.*/UseSplash=0/" "$settings"
grep -q "^\[Path\.linux\]" "$settings" && grep -q "^\[Path\.windows\]" "$settings" ||
  fail "the settings file has no system sections"

# Every file of the medium but the database folder's, with its bytes, mode and link target.
snapshot() {
  (cd "$medium" && find . -path ./dbdir -prune -o \( -type f -o -type l \) -print0 | sort -z |
    while IFS= read -r -d '' f; do
      if [ -L "$f" ]; then echo "link $(readlink "$f") $f"
      else echo "$(sha256sum <"$f" | cut -c1-64) $(stat -c %a "$f") $f"; fi
    done)
}
snapshot >"$work/before.txt"
same_as_before() {  # WHAT
  snapshot >"$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" >&2 || fail "the $1 changed files of the medium (above)"
}

page() {  # PATH: the answer of the site, over bash's own connection
  local reply="" conn
  { exec {conn}<>"/dev/tcp/127.0.0.1/$web_port"; } 2>/dev/null || return 1
  printf 'GET /%s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$1" >&"$conn"
  IFS= read -r -d '' -t 10 -u "$conn" reply || true
  exec {conn}<&-
  printf '%s' "$reply"
}
wait_for_page() {  # TEXT PID
  for _ in $(seq 600); do
    [[ "$(page index.php)" == *"$1"* ]] && return 0
    [ -d "/proc/$2" ] || return 1
    sleep 0.1
  done
  return 1
}
wait_for_exit() {  # PID
  for _ in $(seq 600); do [ -d "/proc/$1" ] || return 0; sleep 0.1; done
  return 1
}

# --- Linux: the bundled servers, for real --------------------------------------------------------
"$medium/tarnel" -check >"$work/linux-check.txt" 2>&1 || { cat "$work/linux-check.txt" >&2; fail "tarnel -check"; }
grep -q "server/Apache/bin/Apache$" "$work/linux-check.txt" || { cat "$work/linux-check.txt" >&2; fail "-check names another web server"; }
grep -q "\[Path.linux\]" "$work/linux-check.txt" || { cat "$work/linux-check.txt" >&2; fail "-check does not say which values came from [Path.linux]"; }

"$medium/tarnel" >"$work/linux.out" 2>"$work/linux.err" &
launcher_pid=$!
wait_for_page "database server 1" "$launcher_pid" || { cat "$work/linux.out" "$work/linux.err" >&2; fail "the Linux site did not answer with PHP and the database"; }
"$medium/tarnel" -shutdown >/dev/null 2>&1 || true
wait_for_exit "$launcher_pid" || fail "the Linux launcher did not end"
wait "$launcher_pid" || fail "the Linux launcher ended with status $?"
launcher_pid=""
same_as_before "Linux run"
echo "shared medium: the Linux launcher served the site and left the medium's files as they were"

# --- Windows under wine: the stand-in servers -------------------------------------------------------
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine "$medium/tarnel.exe" >"$work/windows.out" 2>"$work/windows.err" &
launcher_pid=$!
wait_for_page "stand-in" "$launcher_pid" || { cat "$work/windows.out" "$work/windows.err" >&2; fail "the Windows launcher's stand-in site did not answer"; }
[[ "$(page index.php)" == *"(Windows template)"* ]] || fail "the stand-in web server did not get the Windows template"
wine "$medium/tarnel.exe" -shutdown >/dev/null 2>&1 || true
wait_for_exit "$launcher_pid" || fail "the Windows launcher did not end"
launcher_pid=""
same_as_before "Windows run"
echo "shared medium: tarnel.exe served the stand-in site and left the medium's files as they were"
