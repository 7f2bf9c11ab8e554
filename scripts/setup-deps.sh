#!/usr/bin/env bash
# Installs everything both builds and their tests need on a fresh Debian 12 machine, and
# cross-builds the Windows libraries (libtomcrypt, minizip, GoogleTest) once into a cache
# folder outside the source tree. Safe to run again: finished steps are skipped.
set -euo pipefail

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
)

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

enable_deb_src() {
  local src=/etc/apt/sources.list.d/debian.sources
  local out=/etc/apt/sources.list.d/tarnel-deb-src.sources
  [ -f "$out" ] && return 0
  [ -f "$src" ] || { echo "setup: $src not found, cannot enable source packages" >&2; return 1; }
  # Same archive entries as the binary ones, only for source packages.
  sed -e 's/^Types:.*/Types: deb-src/' "$src" | $SUDO tee "$out" >/dev/null
}

install_packages() {
  local need
  need=$(missing_packages)
  if [ -n "$need" ] || [ ! -f /etc/apt/sources.list.d/tarnel-deb-src.sources ]; then
    enable_deb_src
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    [ -z "$need" ] || $SUDO apt-get install -y -qq --no-install-recommends $need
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
  cp "$dir/libtomcrypt.a" "$CACHE/lib/"
  rm -rf "$work"
}

build_minizip() {
  [ -f "$CACHE/lib/libminizip.a" ] && return 0
  local work; work=$(mktemp -d)
  (cd "$work" && apt-get source -qq minizip >/dev/null)
  local dir; dir=$(find "$work" -maxdepth 1 -type d -name 'minizip-*' | head -n1)
  local src="$dir"
  [ -f "$src/unzip.c" ] || src=$(dirname "$(find "$dir" -name unzip.c | head -n1)")
  mkdir -p "$CACHE/lib" "$CACHE/include/minizip" "$work/obj"
  local f
  for f in ioapi unzip iowin32; do
    x86_64-w64-mingw32-gcc -O2 -c "$src/$f.c" -o "$work/obj/$f.o"
  done
  x86_64-w64-mingw32-ar rcs "$CACHE/lib/libminizip.a" "$work"/obj/*.o
  cp "$src"/ioapi.h "$src"/unzip.h "$src"/iowin32.h "$CACHE/include/minizip/"
  [ -f "$src/crypt.h" ] && cp "$src/crypt.h" "$CACHE/include/minizip/"
  rm -rf "$work"
}

build_gtest() {
  [ -f "$CACHE/lib/libgtest.a" ] && return 0
  local work; work=$(mktemp -d)
  cmake -S /usr/src/googletest -B "$work" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix \
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$CACHE" \
    -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$work" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
}

install_packages
mkdir -p "$CACHE"
build_tomcrypt
build_minizip
build_gtest
echo "setup: dependencies ready (Windows libraries in $CACHE)"
