#!/usr/bin/env bash
# Tests the packages that scripts/package.sh made, as a user receives them.
#   .deb: unpacked into a fresh folder (dpkg-deb -x); its launcher must load with the libraries
#         its dependencies name, show its version, check the demo medium laid out around it
#         (exit 0), check the shipped skeleton (names what is missing, then passes), and run the
#         real stack once; its tarnel-bundle copies the machine's servers onto the skeleton.
#   zip:  unpacked into a fresh folder; its tarnel.exe, under wine, shows its version and help,
#         reports a check with its verdict, and checks the skeleton it sits in.
# The launcher tests run from the builds' test programs, pointed at the packaged launcher.
# Usage: scripts/test-packages.sh [linux|windows]...  (default: both)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--wine-launcher-tests" ]; then
  wine_only=$2
fi
packages="$root/build/packages"
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(linux windows)
version=$(sed -n 's/^project(Tarnel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d /tmp/tarnel-packages.XXXXXX)
chmod 0755 "$work"   # the demo medium below is served by the web server's own account
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "test-packages: FAILED: $*" >&2; status=1; }
ok() { echo "test-packages: ok: $*"; }

expect_files() {  # FOLDER FILE...
  local folder=$1 file
  shift
  for file in "$@"; do [ -f "$folder/$file" ] || fail "$file missing in the package"; done
}

test_linux() {
  local deb="$packages/tarnel_${version}_amd64.deb" tgz="$packages/tarnel-${version}-linux-x86_64.tar.gz"
  [ -f "$deb" ] && [ -f "$tgz" ] || { fail "no .deb or .tar.gz in $packages (run scripts/package.sh)"; return; }
  local installed="$work/deb"
  dpkg-deb -x "$deb" "$installed"
  expect_files "$installed" usr/bin/tarnel usr/bin/tarnel-pack usr/bin/tarnel-bundle usr/share/doc/tarnel/README.md \
    usr/share/tarnel/medium/vur_config.ini usr/share/tarnel/medium/server/config_tpl/{httpd.conf,my.ini,php.ini} \
    usr/share/tarnel/medium/htdocs/index.php
  # The .tar.gz holds the same files.
  diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./||' | sort) \
       <(tar -tzf "$tgz" | grep -v '/$' | sed 's|^[^/]*/||' | sort) >/dev/null ||
    fail "the .tar.gz and the .deb hold different files"

  # Every shared library the programs link against comes from a package the .deb depends on.
  local depends program needed library owner
  depends=$(dpkg-deb -f "$deb" Depends)
  for program in "$installed/usr/bin/tarnel" "$installed/usr/bin/tarnel-pack"; do
    for needed in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
      # ldd names the loader by its path alone ("/lib64/ld-linux-x86-64.so.2 (0x…)").
      library=$(ldd "$program" | awk -v n="$needed" '$1 == n {print $3} $1 ~ ("/" n "$") {print $1}' | head -1)
      owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(realpath "$library")" 2>/dev/null)
      owner=$(head -1 <<<"$owner" | cut -d: -f1)
      [[ -n "$owner" && "$depends" == *"$owner"* ]] || fail "Depends ($depends) lacks the package of $needed ($owner)"
    done
  done
  ok "Depends: $depends"

  local launcher="$installed/usr/bin/tarnel" text
  text=$("$launcher" -version) && [ "$text" = "Tarnel $version" ] || fail "tarnel -version printed \"$text\""
  ok "tarnel -version: $text"

  # The demo medium around a copy of the installed launcher: everything found, exit 0.
  local medium="$work/demo"
  bash "$root/scripts/make-medium.sh" "$medium" "$launcher" >"$work/make-medium.log" 2>&1 ||
    { cat "$work/make-medium.log" >&2; fail "make-medium.sh"; return; }
  if text=$("$medium/tarnel" -check); then
    local line
    for line in "Settings file: $medium/vur_config.ini" "Web server program: $medium/server/Apache/bin/Apache" \
                "Database server program: $medium/server/mysql/bin/mysqld" \
                "Template httpd.conf: $medium/server/config_tpl/httpd.conf" "Document root: $medium/htdocs" \
                "Database: on the medium in $medium/dbdir/" "Result: a run would start"; do
      grep -qxF "$line" <<<"$text" || fail "tarnel -check on the demo medium lacks \"$line\""
    done
    ok "tarnel -check on the demo medium"
  else
    fail "tarnel -check on the demo medium ended with $?: $text"
  fi

  # The skeleton the package ships, with the launcher copied beside its settings.
  cp -a "$installed/usr/share/tarnel/medium" "$work/skeleton-linux"
  cp "$launcher" "$work/skeleton-linux/tarnel"
  TARNEL_TEST_LAUNCHER="$launcher" TARNEL_TEST_PACKAGED_MEDIUM="$work/skeleton-linux" \
    "$root/build/linux/tests/tarnel_tests" --gtest_brief=1 \
    --gtest_filter='PackagedMedium.*:LauncherInformation.*:RunCheck.LauncherReportsAndEndsWithTheVerdict' ||
    fail "launcher tests of the installed launcher"

  # The packaged bundle command copies this machine's servers onto the shipped skeleton.
  cp -a "$installed/usr/share/tarnel/medium" "$work/bundled"
  if "$installed/usr/bin/tarnel-bundle" "$work/bundled" >"$work/bundle.log" 2>&1 &&
     [ -x "$work/bundled/server/Apache/bin/Apache" ] && [ -x "$work/bundled/server/mysql/bin/mysqld" ] &&
     grep -qx 'System=linux' "$work/bundled/server/linux-bundle.ini"; then
    ok "tarnel-bundle: $(tail -n 1 "$work/bundle.log")"
  else
    fail "tarnel-bundle on the skeleton: $(cat "$work/bundle.log")"
  fi

  # One real run of the installed launcher with Apache, PHP and MariaDB (as root only).
  if [ "$(id -u)" -eq 0 ] && [ -x "$root/build/linux/tests/tarnel_e2e_tests" ]; then
    TARNEL_TEST_LAUNCHER="$launcher" "$root/build/linux/tests/tarnel_e2e_tests" --gtest_brief=1 \
      --gtest_filter='StackEndToEnd.WholeLifeServesThePageFromTheDatabaseAndUndoesEverything' ||
      fail "a real run of the installed launcher"
  else
    echo "test-packages: the real run of the installed launcher is left out (needs root and build/linux)"
  fi
}

test_windows() {
  local zip="$packages/tarnel-${version}-windows-x64.zip"
  [ -f "$zip" ] || { fail "no Windows zip in $packages (run scripts/package.sh)"; return; }
  mkdir -p "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip") || { fail "the zip does not unpack"; return; }
  local medium="$work/zip/tarnel-${version}-windows-x64"
  expect_files "$medium" tarnel.exe tarnel-pack.exe README.md vur_config.ini \
    server/config_tpl/{httpd.conf,my.ini,php.ini} htdocs/index.php
  # The test program runs the packaged tarnel.exe and reads its message boxes: windows need a
  # display, so wine runs inside a virtual one from its first program on.
  xvfb-run -a -s "-screen 0 1024x768x24" "$0" --wine-launcher-tests "$medium" ||
    fail "launcher tests of the packaged tarnel.exe"
}

# Inside the virtual display: a prefix of its own and a warm wine server, as
# scripts/wine-tests.sh sets them up, then the launcher tests against the packaged tarnel.exe.
wine_launcher_tests() {  # MEDIUM
  local medium=$1 rc
  export WINEPREFIX="${TARNEL_WINEPREFIX:-$HOME/.cache/tarnel-wine}" WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=fixme-all
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wine wineboot -u >/dev/null 2>&1
  TARNEL_TEST_LAUNCHER=$(winepath -w "$medium/tarnel.exe") TARNEL_TEST_PACKAGED_MEDIUM=$(winepath -w "$medium") \
    "$root/scripts/wine-run.sh" "$root/build/windows/tests/tarnel_tests.exe" --gtest_brief=1 \
    --gtest_filter='PackagedMedium.*:LauncherInformation.*:RunCheck.LauncherReportsAndEndsWithTheVerdict'
  rc=$?
  wineserver -k
  return $rc
}

if [ -n "${wine_only:-}" ]; then
  trap - EXIT
  rmdir "$work"
  wine_launcher_tests "$wine_only"
  exit $?
fi

for kind in "${kinds[@]}"; do
  case "$kind" in
    linux) test_linux ;;
    windows) test_windows ;;
    *) echo "test-packages: unknown package kind: $kind" >&2; exit 2 ;;
  esac
done
[ "$status" -eq 0 ] && echo "test-packages: all package tests passed"
exit "$status"
