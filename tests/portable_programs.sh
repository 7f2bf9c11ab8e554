#!/usr/bin/env bash
# The programs that travel on a medium need no library of the machine but the C library's own
# (what Debian's libc6 ships): each library an ELF program names (its NEEDED entries) must be one
# of those. Usage: tests/portable_programs.sh PROGRAM...
set -euo pipefail
allowed=(libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 libresolv.so.2 ld-linux-x86-64.so.2
         ld-linux-aarch64.so.1)
status=0
for program in "$@"; do
  [ -x "$program" ] || { echo "$program is missing"; status=1; continue; }
  needed=$(LC_ALL=C readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || { echo "$program names no library: not a dynamically linked program?"; status=1; continue; }
  for library in $needed; do
    if [[ " ${allowed[*]} " != *" $library "* ]]; then
      echo "$program needs $library, which is not the C library's"
      status=1
    fi
  done
  echo "$program needs: $(echo $needed)"
done
exit $status
