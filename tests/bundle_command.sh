#!/usr/bin/env bash
# scripts/tarnel-bundle on a medium in a folder with a blank and a non-ASCII letter whose server
# folders are links out of it (as make-medium.sh lays them, here into a decoy folder): the links
# become folders and nothing is written through them; every copied program and library loads its
# libraries from the medium but the C library's; linux-bundle.ini lists exactly what was copied;
# a second run gives the same bundle; a template loading a module nobody ships fails, naming it.
# Exits 77 (skipped) where the servers or patchelf are not installed.
# Usage: tests/bundle_command.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: bundle_command.sh SOURCE_DIR}
bundle="$source_dir/scripts/tarnel-bundle"
for needed in /usr/sbin/apache2 /usr/lib/apache2/modules/libphp8.2.so /usr/sbin/mariadbd /usr/bin/mariadb-admin \
              /usr/bin/patchelf; do
  [ -e "$needed" ] || { echo "skipped: $needed is not installed (scripts/setup-deps.sh)"; exit 77; }
done
work=$(mktemp -d /tmp/tarnel-bundle-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

medium="$work/Medi$(printf '\xc3\xa9') stick"
decoy="$work/decoy"
mkdir -p "$medium/server/Apache/bin" "$medium/server/php" "$decoy/modules" "$decoy/ext"
cp -a "$source_dir/examples/server/config_tpl" "$medium/server/"
touch "$decoy/apache2"
ln -s "$decoy/apache2" "$medium/server/Apache/bin/Apache"
ln -s "$decoy/modules" "$medium/server/Apache/modules"
ln -s "$decoy/ext" "$medium/server/php/ext"
ln -s "$decoy" "$medium/server/lib"

bash "$bundle" "$medium" || fail "tarnel-bundle ended with $?"
decoy_now=$(cd "$decoy" && find . | LC_ALL=C sort | tr '\n' ' ')
[ "$decoy_now" = ". ./apache2 ./ext ./modules " ] && [ ! -s "$decoy/apache2" ] || fail "written through a link: $decoy_now"
for folder in server/Apache/bin/Apache server/Apache/modules server/php/ext server/lib; do
  [ ! -L "$medium/$folder" ] || fail "$folder is still a link"
done

ini="$medium/server/linux-bundle.ini"
value() { sed -n "s/^$1=//p" "$ini"; }
[ "$(sed -n 2,3p "$ini")" = $'[Bundle]\nSystem=linux' ] || fail "linux-bundle.ini starts: $(head -n 3 "$ini")"
[[ "$(value CLibrary)" =~ ^2\.[0-9]+$ ]] || fail "CLibrary=$(value CLibrary)"
newest=$(objdump -p "$medium/server/mysql/bin/mysqld" | grep -o 'GLIBC_2\.[0-9]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
[ "$(printf '%s\n' "$newest" "$(value CLibrary)" | sort -V | tail -n 1)" = "$(value CLibrary)" ] ||
  fail "CLibrary=$(value CLibrary) is older than the $newest mysqld needs"
[[ ",$(value MachineLibraries)," == *,libc.so.6,* ]] || fail "MachineLibraries=$(value MachineLibraries)"
listed=$(value Files | tr , '\n' | sort)
present=$(cd "$medium" && find server -type f ! -path 'server/config_tpl/*' ! -name linux-bundle.ini | LC_ALL=C sort)
[ "$listed" = "$(LC_ALL=C sort <<<"$listed")" ] && [ "$listed" = "$present" ] ||
  fail "Files and the medium differ: $(diff <(echo "$listed") <(echo "$present"))"
for expected in server/Apache/bin/Apache server/Apache/modules/libphp8.2.so server/php/ext/mysqli.so \
                server/mysql/bin/mysqld server/mysql/bin/mysqladmin server/mysql/share/english/errmsg.sys \
                server/mysql/share/charsets/Index.xml server/Apache/conf/mime.types \
                server/copyright/apache2-bin/copyright server/lib/libstdc++.so.6 server/lib/libcrypt.so.1; do
  grep -qxF "$expected" <<<"$listed" || fail "$expected is not in the bundle"
done
[ ! -e "$medium/server/lib/libc.so.6" ] || fail "the C library was copied"

# Each copied ELF file finds every library on the medium, but the C library's own.
while IFS= read -r file; do
  head -c 4 "$medium/$file" | grep -q 'ELF' || continue
  ldd "$medium/$file" | grep ' => ' | while IFS= read -r line; do
    line=${line#"${line%%[![:space:]]*}"}
    name=${line%% =>*} path=${line#*=> } path=${path% (*}
    case "$name" in libc.so.6|libm.so.6|libpthread.so.0|libdl.so.2|librt.so.1|libresolv.so.2) continue ;; esac
    [ "$path" = "$medium/${file%/*}/../../lib/$name" ] || [ "$path" = "$medium/server/lib/$name" ] ||
      echo "FAILED: $file loads $name from $path"
  done
done <<<"$listed" | grep FAILED && status=1

before=$(cat "$ini")
bash "$bundle" "$medium" >/dev/null || fail "tarnel-bundle ended with $? the second time"
[ "$(cat "$ini")" = "$before" ] || fail "a second run gave another bundle"

# A template that loads a module nobody ships: the command fails and names the file.
sed -i 's|^LoadModule dir_module .*|LoadModule dir_module modules/mod_tarnel_nowhere.so|' \
  "$medium/server/config_tpl/httpd.conf"
message=$(bash "$bundle" "$medium" 2>&1) && fail "a missing module was accepted"
[[ "$message" == *"/usr/lib/apache2/modules/mod_tarnel_nowhere.so is missing: install the package"* ]] ||
  fail "the message on a missing module: $message"
message=$(bash "$bundle" "$work/no medium" 2>&1) && fail "a missing medium was accepted"
[[ "$message" == "tarnel-bundle: no medium folder: $work/no medium" ]] || fail "the message on a missing medium: $message"

[ "$status" -eq 0 ] && echo "tarnel-bundle: ok"
exit "$status"
