#!/usr/bin/env bash
# Lays out a medium on Linux from examples/: the launcher beside its "vur_config.ini", the site,
# the configuration templates, and the web and database servers as links into Debian's packages
# (apache2, libapache2-mod-php, mariadb-server). The database folders get a fresh system
# database, made once with mariadb-install-db and then copied.
# Usage: scripts/make-medium.sh DEST [LAUNCHER]   (LAUNCHER defaults to build/linux/tarnel)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:?usage: make-medium.sh DEST [LAUNCHER]}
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

pristine_database
mkdir -p "$dest"
cp -a "$root/examples/." "$dest/"
cp "$launcher" "$dest/tarnel"

mkdir -p "$dest/server/Apache/bin" "$dest/server/Apache/conf" "$dest/server/mysql/bin" "$dest/server/mysql/data"
ln -sfn /usr/sbin/apache2 "$dest/server/Apache/bin/Apache"
ln -sfn /usr/lib/apache2/modules "$dest/server/Apache/modules"
cp /etc/mime.types "$dest/server/Apache/conf/mime.types"
ln -sfn /usr/sbin/mariadbd "$dest/server/mysql/bin/mysqld"
ln -sfn /usr/bin/mariadb-admin "$dest/server/mysql/bin/mysqladmin"
ln -sfn /usr/share/mysql "$dest/server/mysql/share"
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
