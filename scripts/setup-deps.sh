#!/usr/bin/env bash
# Installs everything both builds and their tests need on a fresh Debian 12 machine, and
# cross-builds the Windows libraries (libtomcrypt, minizip, GoogleTest) once into a cache
# folder outside the source tree. Safe to run again: finished steps are skipped.
# With --demo only what the demo needs: the Linux launcher's build tools and libraries and the
# servers of the demo medium (no tests, no Windows build, no browsers).
# Usage: scripts/setup-deps.sh [--demo]
set -euo pipefail

demo_only=0
case "${1:-}" in
  --demo) demo_only=1 ;;
  "") ;;
  *) echo "usage: setup-deps.sh [--demo]" >&2; exit 2 ;;
esac

CACHE="${TARNEL_DEPS_CACHE:-/var/cache/tarnel-deps}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev
  libgtest-dev libgmock-dev googletest
  libtomcrypt-dev libminizip-dev zlib1g-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine64 xvfb xauth
  # The real web server, PHP and database server of the demo medium and the end-to-end tests.
  apache2 libapache2-mod-php php-mysql mariadb-server mariadb-client
  # tarnel-bundle: the run paths of the servers it copies onto a medium.
  patchelf
  # The real browsers of the end-to-end tests, and the desktop's default-browser setting.
  firefox-esr chromium xdg-utils
  # The fuzz targets: clang with libFuzzer and the sanitizers' runtime (the distribution's version).
  clang libclang-rt-dev
)
if [ "$demo_only" -eq 1 ]; then
  PACKAGES=(
    build-essential cmake ninja-build pkg-config ca-certificates
    libtomcrypt-dev libminizip-dev zlib1g-dev
    apache2 libapache2-mod-php php-mysql mariadb-server mariadb-client patchelf
  )
fi

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

DEB_SRC_SOURCES=/etc/apt/sources.list.d/tarnel-deb-src.sources
DEB_SRC_LIST=/etc/apt/sources.list.d/tarnel-deb-src.list

deb_src_enabled() { [ -f "$DEB_SRC_SOURCES" ] || [ -f "$DEB_SRC_LIST" ]; }

# Source packages from the same archives as the binary ones. Container images list them in
# debian.sources (deb822); a machine set up by the installer has one-line entries in
# sources.list instead (CD-ROM entries are left out).
enable_deb_src() {
  deb_src_enabled && return 0
  local sources=/etc/apt/sources.list.d/debian.sources list=/etc/apt/sources.list
  if [ -f "$sources" ]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$sources" | $SUDO tee "$DEB_SRC_SOURCES" >/dev/null
  elif [ -f "$list" ] && grep -q '^deb [^#]*http' "$list"; then
    sed -n -e '/cdrom:/d' -e 's/^deb /deb-src /p' "$list" | $SUDO tee "$DEB_SRC_LIST" >/dev/null
  else
    echo "setup: no archive entries found in $sources or $list, cannot enable source packages" >&2
    return 1
  fi
}

# Puts a finished library into the cache in one step (copy, then rename), and only after
# everything else of it is there: each build below is skipped when its library exists, so an
# interrupted run must never leave a library that looks complete.
install_last() {
  cp "$1" "$2.partial"
  mv -f "$2.partial" "$2"
}

# Installing apache2 or mariadb-server would start the machine's own services; the launcher
# never uses them. A policy-rc.d that answers 101 forbids every service start during the
# installation. One that is already there stays as it is; only the one made here is removed.
POLICY_RC_D=/usr/sbin/policy-rc.d
POLICY_RC_D_MADE=0

forbid_service_starts() {
  [ -e "$POLICY_RC_D" ] && return 0
  printf '#!/bin/sh\n# Made by tarnel setup-deps.sh for the time of a package installation.\nexit 101\n' |
    $SUDO tee "$POLICY_RC_D" >/dev/null
  $SUDO chmod 0755 "$POLICY_RC_D"
  POLICY_RC_D_MADE=1
}

allow_service_starts() {
  [ "$POLICY_RC_D_MADE" -eq 1 ] || return 0
  $SUDO rm -f "$POLICY_RC_D"
  POLICY_RC_D_MADE=0
}

install_packages() {
  local need
  need=$(missing_packages)
  if [ -n "$need" ] || { [ "$demo_only" -eq 0 ] && ! deb_src_enabled; }; then
    [ "$demo_only" -eq 1 ] || enable_deb_src
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    if [ -n "$need" ]; then
      forbid_service_starts
      trap allow_service_starts EXIT
      # shellcheck disable=SC2086
      $SUDO apt-get install -y -qq --no-install-recommends $need
      allow_service_starts
      trap - EXIT
    fi
  fi
}

build_tomcrypt() {
  [ -f "$CACHE/lib/libtomcrypt.a" ] && return 0
  local work; work=$(mktemp -d)
  (cd "$work" && apt-get source -qq libtomcrypt >/dev/null)
  local dir; dir=$(find "$work" -maxdepth 1 -type d -name 'libtomcrypt-*' | head -n1)
  make -C "$dir" -s -j"$(nproc)" CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar \
    RANLIB=x86_64-w64-mingw32-ranlib CFLAGS="-O2 -DLTC_NO_TEST" library
  mkdir -p "$CACHE/lib" "$CACHE/include/tomcrypt"
  cp "$dir"/src/headers/*.h "$CACHE/include/tomcrypt/"
  install_last "$dir/libtomcrypt.a" "$CACHE/lib/libtomcrypt.a"
  rm -rf "$work"
}

build_minizip() {
  # zip.h marks a cache that also holds the writing half (archives made by tarnel-pack and tests).
  [ -f "$CACHE/lib/libminizip.a" ] && [ -f "$CACHE/include/minizip/zip.h" ] && return 0
  local work; work=$(mktemp -d)
  (cd "$work" && apt-get source -qq minizip >/dev/null)
  local dir; dir=$(find "$work" -maxdepth 1 -type d -name 'minizip-*' | head -n1)
  local src="$dir"
  [ -f "$src/unzip.c" ] || src=$(dirname "$(find "$dir" -name unzip.c | head -n1)")
  mkdir -p "$CACHE/lib" "$CACHE/include/minizip" "$work/obj"
  local f
  for f in ioapi unzip zip iowin32; do
    x86_64-w64-mingw32-gcc -O2 -c "$src/$f.c" -o "$work/obj/$f.o"
  done
  x86_64-w64-mingw32-ar rcs "$work/libminizip.a" "$work"/obj/*.o
  cp "$src"/ioapi.h "$src"/unzip.h "$src"/zip.h "$src"/iowin32.h "$CACHE/include/minizip/"
  if [ -f "$src/crypt.h" ]; then cp "$src/crypt.h" "$CACHE/include/minizip/"; fi
  install_last "$work/libminizip.a" "$CACHE/lib/libminizip.a"
  rm -rf "$work"
}

build_gtest() {
  [ -f "$CACHE/lib/libgtest.a" ] && return 0
  local work; work=$(mktemp -d)
  cmake -S /usr/src/googletest -B "$work/build" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$CACHE" \
    -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$work/build" >/dev/null
  # Installed beside the cache first; libgtest.a, the mark of a finished build, goes in last.
  cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
  mv "$work/prefix/lib/libgtest.a" "$work/libgtest.a"
  mkdir -p "$CACHE"
  cp -a "$work/prefix/." "$CACHE/"
  install_last "$work/libgtest.a" "$CACHE/lib/libgtest.a"
  rm -rf "$work"
}

install_packages
if [ "$demo_only" -eq 1 ]; then
  echo "setup: what the demo needs is ready"
  exit 0
fi
mkdir -p "$CACHE"
build_tomcrypt
build_minizip
build_gtest
echo "setup: dependencies ready (Windows libraries in $CACHE)"
