#!/usr/bin/env bash
# Run inside a mount namespace of its own: makes it look like a machine without Debian's web
# server, PHP and database server packages and without any shared library but the C library's.
# Every file those packages list is hidden (an empty file system over a folder that holds nothing
# else, /dev/null over a file among others), and the library folder is replaced by a copy of what
# libc6 ships there.
# Usage: hide_server_packages.sh WORK   (WORK: a folder for the lists and the library copy)
set -eu
work=${1:?usage: hide_server_packages.sh WORK}
libraries=/usr/lib/x86_64-linux-gnu

dpkg-query -W -f='${Package}\n' |
  grep -E '^(apache2|libapache2-mod-php|php|mariadb-|mysql-|libmariadb|galera)' >"$work/hidden-packages"
[ -s "$work/hidden-packages" ] || { echo "none of the server packages is installed" >&2; exit 1; }
xargs dpkg-query -L <"$work/hidden-packages" | grep '^/.' | LC_ALL=C sort -u >"$work/hidden-paths"

# Whether path lies in a folder already covered.
covered=()
is_covered() {
  local folder
  for folder in "${covered[@]}"; do
    case "$1" in "$folder"/*) return 0 ;; esac
  done
  return 1
}

while IFS= read -r path; do
  is_covered "$path" && continue
  case "$path" in "$libraries"/*|/lib/x86_64-linux-gnu/*) continue ;; esac
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder whose every entry the packages list goes under an empty file system (grep ends
    # find early at the first entry of another package: no pipefail here).
    if ! find "$path" -mindepth 1 2>/dev/null | LC_ALL=C grep -qvxF -f "$work/hidden-paths"; then
      mount -t tmpfs -o size=16k,mode=0755 tarnel-hidden "$path"
      covered+=("$path")
    fi
  elif [ -f "$path" ] && [ ! -L "$path" ]; then
    mount --bind /dev/null "$path"
  fi
done <"$work/hidden-paths"

# The library folder holds only libc6's files: copies on a file system of their own, mounted in
# one step at the end (mount itself needs the libraries it hides).
copy="$work/c-library"
mkdir -p "$copy"
mount -t tmpfs -o mode=0755 tarnel-c-library "$copy"
dpkg-query -L libc6 | while IFS= read -r path; do
  case "$path" in
    "$libraries"/*) relative=${path#"$libraries"/} ;;
    /lib/x86_64-linux-gnu/*) relative=${path#/lib/x86_64-linux-gnu/} ;;
    *) continue ;;
  esac
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    mkdir -p "$copy/$relative"
  else
    mkdir -p "$(dirname "$copy/$relative")"
    cp -a "$path" "$copy/$relative"
  fi
done
mount --bind "$copy" "$libraries"
