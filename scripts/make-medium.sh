#!/usr/bin/env bash
# Lays out a medium on Linux from examples/: the launcher beside its "vur_config.ini", the site,
# the configuration templates, and the web and database servers as links into Debian's packages
# (apache2, libapache2-mod-php, php-mysql, mariadb-server), or with --bundle as copies carried by
# the medium itself (scripts/tarnel-bundle), which run where those packages are not installed.
# The database folders get a fresh system database, made once with mariadb-install-db and then
# copied; the bundle too is made once per cache folder and then copied.
# With --both the medium serves Windows too: the bundled Linux servers, and beside them the
# Windows launcher (tarnel.exe) with the test build's stand-in servers (Apache.exe, mysqld.exe,
# mysqladmin.exe next to Apache, mysqld, mysqladmin; each launcher starts its own system's) and
# Windows templates of their own, chosen by the settings file's [Path.windows] section.
# Usage: scripts/make-medium.sh [--bundle|--both] DEST [LAUNCHER]   (LAUNCHER defaults to build/linux/tarnel;
#        --both takes tarnel.exe and the stand-ins from $TARNEL_WINDOWS_BUILD, default build/windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bundle=0
both=0
case "${1:-}" in
  --bundle) bundle=1; shift ;;
  --both) bundle=1; both=1; shift ;;
esac
dest=${1:?usage: make-medium.sh [--bundle|--both] DEST [LAUNCHER]}
launcher=${2:-$root/build/linux/tarnel}
cache="${TARNEL_STACK_CACHE:-$root/build/stack-cache}"

# The system database, made once per cache folder; concurrent callers wait for the first.
pristine_database() {
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -d "$cache/dbdir/mysql" ]; then
      # mariadb-install-db breaks on paths with blanks: make it under a plain name, then move it.
      local work
      work=$(mktemp -d /tmp/tarnel-installdb.XXXXXX)
      printf '[mysqld]\ndatadir=%s/data\nsocket=%s/s\npid-file=%s/pid\ninnodb_log_file_size=16M\n' \
        "$work" "$work" "$work" > "$work/my.ini"
      mariadb-install-db --defaults-file="$work/my.ini" --datadir="$work/data" --basedir=/usr \
        --user=root --auth-root-authentication-method=normal --skip-test-db >"$work/install.log" 2>&1 ||
        { cat "$work/install.log" >&2; rm -rf "$work"; exit 1; }
      rm -rf "$cache/dbdir.partial"
      cp -a "$work/data" "$cache/dbdir.partial"
      mv "$cache/dbdir.partial" "$cache/dbdir"
      rm -rf "$work"
    fi
  ) 9>"$cache/.lock"
}

# The servers bundled from the demo's templates, made once per cache folder (again when the
# templates, the bundle command or the installed servers change), copied into DEST's server
# folder under the lock, so no caller copies a bundle that another is making anew.
copy_bundled_servers() {  # DEST
  mkdir -p "$cache"
  (
    flock 9
    local stamp
    stamp=$(cat "$root/examples/server/config_tpl/httpd.conf" "$root/examples/server/config_tpl/php.ini" \
              "$root/scripts/tarnel-bundle" | sha256sum | cut -d' ' -f1)
    stamp="$stamp $(dpkg-query -W apache2-bin libapache2-mod-php8.2 php8.2-mysql mariadb-server-core mariadb-client \
                      2>/dev/null | tr '\t\n' '= ')"
    if [ "$(cat "$cache/bundle/stamp" 2>/dev/null)" != "$stamp" ]; then
      rm -rf "$cache/bundle.partial" "$cache/bundle"
      mkdir -p "$cache/bundle.partial/server"
      cp -a "$root/examples/server/config_tpl" "$cache/bundle.partial/server/"
      bash "$root/scripts/tarnel-bundle" "$cache/bundle.partial" >/dev/null
      rm -rf "$cache/bundle.partial/server/config_tpl"
      printf '%s\n' "$stamp" > "$cache/bundle.partial/stamp"
      mv "$cache/bundle.partial" "$cache/bundle"
    fi
    cp -a "$cache/bundle/server/." "$1/server/"
  ) 9>"$cache/.bundle-lock"
}

# The Windows launcher and stand-in servers beside the Linux ones, its templates in a folder of
# their own, and the settings' sections that choose them on each system.
add_windows_side() {  # DEST
  local windows_build=${TARNEL_WINDOWS_BUILD:-$root/build/windows} name
  for name in tarnel.exe helpers/tarnel_stand_in_web_server.exe helpers/tarnel_stand_in_database.exe \
              helpers/tarnel_stand_in_database_admin.exe; do
    [ -f "$windows_build/$name" ] ||
      { echo "make-medium: $windows_build/$name is missing: build it with scripts/build.sh windows" >&2; exit 1; }
  done
  cp "$windows_build/tarnel.exe" "$1/tarnel.exe"
  cp "$windows_build/helpers/tarnel_stand_in_web_server.exe" "$1/server/Apache/bin/Apache.exe"
  cp "$windows_build/helpers/tarnel_stand_in_database.exe" "$1/server/mysql/bin/mysqld.exe"
  cp "$windows_build/helpers/tarnel_stand_in_database_admin.exe" "$1/server/mysql/bin/mysqladmin.exe"
  mkdir -p "$1/server/config_tpl/windows"
  cp "$root/tests/fixtures/shared-medium/windows/"* "$1/server/config_tpl/windows/"
  cat >>"$1/vur_config.ini" <<'EOF'

; This medium serves Windows and Linux. Each system reads the plain sections above and, over
; them, the keys of the sections named after it: tarnel on Linux starts the servers copied
; with their libraries (tarnel-bundle), tarnel.exe the Windows ones beside them, with templates
; of their own.
[Path.linux]
PathToApache=server/Apache/bin/Apache
PathToMySqlBin=server/mysql/bin

[Path.windows]
PathToApache=server\Apache\bin\Apache.exe
PathToMySqlBin=server\mysql\bin
PathToHttpdConf=server\config_tpl\windows\httpd.conf
PathToMyIni=server\config_tpl\windows\my.ini
PathToPhpIni=server\config_tpl\windows\php.ini
EOF
}

pristine_database
mkdir -p "$dest"
cp -a "$root/examples/." "$dest/"
cp "$launcher" "$dest/tarnel"

# A medium laid out again gets the other layout: what was a link goes before anything is copied
# into its place (a copy through a link would land in the machine's packages).
servers=(server/Apache/bin/Apache server/Apache/modules server/mysql/bin/mysqld server/mysql/bin/mysqladmin
         server/mysql/share server/php/ext server/lib server/copyright server/linux-bundle.ini
         tarnel.exe server/Apache/bin/Apache.exe server/mysql/bin/mysqld.exe server/mysql/bin/mysqladmin.exe
         server/config_tpl/windows)
for path in "${servers[@]}"; do rm -rf "${dest:?}/$path"; done
mkdir -p "$dest/server/Apache/bin" "$dest/server/Apache/conf" "$dest/server/mysql/bin" "$dest/server/mysql/data" \
         "$dest/server/php"
if [ "$bundle" -eq 1 ]; then
  copy_bundled_servers "$dest"
else
  ln -sfn /usr/sbin/apache2 "$dest/server/Apache/bin/Apache"
  ln -sfn /usr/lib/apache2/modules "$dest/server/Apache/modules"
  cp /etc/mime.types "$dest/server/Apache/conf/mime.types"
  ln -sfn /usr/sbin/mariadbd "$dest/server/mysql/bin/mysqld"
  ln -sfn /usr/bin/mariadb-admin "$dest/server/mysql/bin/mysqladmin"
  ln -sfn /usr/share/mysql "$dest/server/mysql/share"
  # PHP's extensions, in the folder of the PHP API version installed (the newest one when several are).
  extensions=$(find /usr/lib/php -mindepth 1 -maxdepth 1 -type d -name '2*' | sort | tail -n 1)
  [ -n "$extensions" ] || { echo "make-medium: no PHP extension folder under /usr/lib/php: install php-mysql" >&2; exit 1; }
  ln -sfn "$extensions" "$dest/server/php/ext"
fi
if [ "$both" -eq 1 ]; then
  add_windows_side "$dest"
fi
rm -rf "$dest/dbdir" "$dest/server/mysql/data/mysql"
cp -a "$cache/dbdir" "$dest/dbdir"
cp -a "$cache/dbdir/mysql" "$dest/server/mysql/data/mysql"
# The web server's workers read the site; nothing else of the medium is theirs.
chmod 0755 "$dest" "$dest/htdocs"
chmod -R a+rX "$dest/htdocs"
# Run as root, the launcher's web server serves the site from worker processes of another account
# (www-data), which must pass every folder on the way to it; a checkout under /root does not.
dir=$(cd "$dest" && pwd -P)
while [ "$dir" != / ]; do
  dir=$(dirname "$dir")
  if [ $((0$(stat -c %a "$dir") & 1)) -eq 0 ]; then
    echo "make-medium: $dir cannot be passed by other accounts; the web server's workers will not reach $dest/htdocs (make the medium under /tmp, for example)" >&2
    break
  fi
done
