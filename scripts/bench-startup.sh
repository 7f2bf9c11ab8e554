#!/usr/bin/env bash
# Measures the launcher on the demo medium against the same servers started directly, side by
# side in one run, and prints medians:
#  (a) start-up: from starting the launcher to the first HTTP 200 of the PHP page that shows the
#      database server's version, against Apache and MariaDB started directly by this script with
#      the configuration, command lines and environment the launcher generated (taken from a
#      first launcher run that is not counted); the two kinds alternate which goes first;
#  (b) shutdown: from the end of the browser (BrowserType EXTERNAL with the fetching stand-in
#      browser copied onto the medium; its end is the time its saved page was written) to the
#      launcher's exit, against the servers' own stop time (SIGTERM to both servers of the
#      direct start of (a) until both are reaped), and from SIGTERM to the exit of the launchers
#      of (a);
#  (c) idle: the launcher's own CPU time (/proc/PID/stat) and peak memory (VmHWM) while the stack
#      idles, once.
# Every launcher run is checked to leave nothing behind: its servers are gone (by id) and so is
# its temporary folder. Only loopback ports that are free are used; every wait is bounded.
# With --bundle a second medium carries its own servers (make-medium.sh --bundle: Apache, PHP,
# MariaDB and their libraries loaded from the medium); its launcher start-up is measured in the
# same rounds and compared with the linked medium's.
# Usage: scripts/bench-startup.sh [--bundle] [ROUNDS, default 5] [IDLE seconds, default 60]
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
bundle=0
if [ "${1:-}" = --bundle ]; then bundle=1; shift; fi
rounds=${1:-5}
idle=${2:-60}
[[ "$rounds" =~ ^[0-9]+$ && "$rounds" -ge 1 && "$rounds" -le 100 ]] || { echo "ROUNDS must be 1..100" >&2; exit 2; }
[[ "$idle" =~ ^[0-9]+$ && "$idle" -ge 1 && "$idle" -le 3600 ]] || { echo "IDLE must be 1..3600 seconds" >&2; exit 2; }

TARNEL_JOBS=${TARNEL_JOBS:-2} bash "$root/scripts/build.sh" linux >/dev/null
helper="$root/build/linux/helpers/tarnel_fetch_browser"
[ -x "$helper" ] || { echo "bench: $helper is missing" >&2; exit 1; }

# Run as root the web server's workers run as www-data: the medium must be in a folder they pass.
work=$(mktemp -d /var/tmp/tarnel-bench.XXXXXX)
chmod 0755 "$work"
linked_medium="$work/medium"
bundled_medium="$work/bundled medium"
medium=$linked_medium  # the medium of the round being run
started=()  # every process this script started or saw its launcher start, ended on exit

cleanup() {
  local pid signalled=()
  for pid in "${started[@]}"; do
    # Only a process that still runs a program of this bench's media (ids may be reused).
    if ! { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF "$work"; then continue; fi
    kill -TERM "$pid" 2>/dev/null && signalled+=("$pid")
  done
  for pid in "${signalled[@]}"; do
    for _ in $(seq 100); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "bench: $*" >&2; exit 1; }

bash "$root/scripts/make-medium.sh" "$linked_medium" "$root/build/linux/tarnel" >/dev/null
cp "$helper" "$linked_medium/tarnel_fetch_browser"
if [ "$bundle" -eq 1 ]; then
  bash "$root/scripts/make-medium.sh" --bundle "$bundled_medium" "$root/build/linux/tarnel" >/dev/null
fi

# A port nobody listens on, different from the ones already chosen.
listening() { ss -Htln "sport = :$1" | grep -q .; }
free_port() {
  local port
  for _ in $(seq 200); do
    port=$(( 20000 + RANDOM % 40000 ))
    [[ " $* " == *" $port "* ]] && continue
    listening "$port" || { echo "$port"; return 0; }
  done
  fail "no free port found"
}
web_port=$(free_port)
db_port=$(free_port "$web_port")

# A mandatory port makes a taken one fail the run instead of moving the site elsewhere.
write_settings() {  # KEEP_RUNNING BROWSER_TYPE
  cat >"$medium/vur_config.ini" <<EOF
[General]
ServerName=Tarnel Bench
UseSplash=0
KeepRunningAfterBrowserClose=$1
[http]
Port=$web_port
PortMandantory=1
HostName=127.0.0.1
DefaultFile=index.php
DefaultRoot=htdocs
DeleteHttpTemp=1
[Browser]
BrowserType=$2
BrowserPath=$medium/tarnel_fetch_browser
[database]
UseMySQL=1
MySQLPort=$db_port
EOF
}

# Timing without starting processes: the clock from bash, pauses as reads from a silent pipe, the
# page fetched over bash's own TCP connection.
now_us() { now=${EPOCHREALTIME/./}; }
mkfifo "$work/tick"
exec {tick}<>"$work/tick"
pause() { read -r -t "$1" -u "$tick" _ || true; }

page_ready() {
  local reply=""
  { exec {conn}<>"/dev/tcp/127.0.0.1/$web_port"; } 2>/dev/null || return 1
  printf 'GET /index.php HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&"$conn"
  IFS= read -r -d '' -t 5 -u "$conn" reply || true
  exec {conn}<&-
  [[ "$reply" == "HTTP/1.1 200"* && "$reply" == *"database server"* ]]
}

# Polls the page every 5 ms for at most 30 s; false when it never answered or WATCHED ended.
wait_page() {  # WATCHED_PID
  local start
  now_us; start=$now
  while ! page_ready; do
    [ -d "/proc/$1" ] || return 1
    now_us; (( now - start < 30000000 )) || return 1
    pause 0.005
  done
}

# A process that has ended counts as gone even while its new parent (init, for an orphaned worker)
# has not reaped it yet.
alive() { [ -d "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

children_of() { { ps -o pid= --ppid "$1" || true; } | tr -d " "; }

# Waits at most 30 s for a process this script started, looking every millisecond; its exit
# status is not needed.
reap() {  # PID
  for _ in $(seq 30000); do [ -d "/proc/$1" ] || break; pause 0.001; done
  [ -d "/proc/$1" ] && return 1
  wait "$1" 2>/dev/null || true
}

# The servers' whole trees as seen now: the launcher's children and theirs.
server_tree() {  # LAUNCHER_PID
  local child
  for child in $(children_of "$1"); do echo "$child"; children_of "$child"; done
}

# Stops a launcher with SIGTERM and checks that it left nothing: no server process, no folder.
# Sets stop_took to the microseconds from the signal to its exit.
stop_launcher() {  # PID RUN_FOLDER SERVER_PIDS...
  local pid=$1 folder=$2 server t0
  shift 2
  now_us; t0=$now
  kill -TERM "$pid"
  reap "$pid" || fail "the launcher $pid did not end within 30 s"
  now_us; stop_took=$(( now - t0 ))
  for server in "$@"; do ! alive "$server" || fail "server process $server outlived its launcher"; done
  [ ! -e "$folder" ] || fail "the launcher's temporary folder $folder is still there"
}

# The run folder named in the web server's command line ("-f <folder>/httpd.conf").
run_folder_of() {  # LAUNCHER_PID
  local child args
  for child in $(children_of "$1"); do
    args=$({ tr '\0' '\n' <"/proc/$child/cmdline"; } 2>/dev/null) || continue
    if [[ "$args" == *httpd.conf* ]]; then
      args=$(grep -m1 'httpd.conf$' <<<"$args")
      args=${args%httpd.conf}
      while [[ "$args" == */ ]]; do args=${args%/}; done
      echo "$args"
      return 0
    fi
  done
  return 1
}

declare -a launcher_us bundled_us direct_us direct_stop_us shutdown_us browser_total_us sigterm_us
direct="$work/direct"         # the configuration taken from the launcher's first run
rt="$work/rt"                 # the direct run's folder, short enough for the database socket

# Keeps the generated files, the servers' command lines and environments, with the launcher's
# run folder replaced by the direct run's folder.
capture_direct_setup() {  # LAUNCHER_PID RUN_FOLDER
  local child name kind
  mkdir -p "$direct"
  for name in httpd.conf my.ini php.ini; do
    sed "s|$2/|$rt/|g" "$2/$name" >"$direct/$name"
  done
  for child in $(children_of "$1"); do
    if tr '\0' '\n' <"/proc/$child/cmdline" | grep -q 'httpd.conf$'; then kind=web; else kind=db; fi
    sed -z "s|$2/*|$rt/|g" "/proc/$child/cmdline" >"$direct/$kind.cmdline"
    sed -z "s|$2/*|$rt/|g" "/proc/$child/environ" >"$direct/$kind.environ"
  done
  [[ -s "$direct/web.cmdline" && -s "$direct/db.cmdline" ]] || fail "could not read the servers' command lines"
}

launcher_startup_round() {
  local pid t0 folder servers
  write_settings 1 NONE
  now_us; t0=$now
  "$medium/tarnel" >"$work/launcher.out" 2>"$work/launcher.err" &
  pid=$!
  started+=("$pid")
  wait_page "$pid" || { cat "$work/launcher.err" >&2; fail "the launcher's site did not answer"; }
  now_us; launcher_us+=($(( now - t0 )))
  folder=$(run_folder_of "$pid") || fail "no web server under the launcher"
  mapfile -t servers < <(server_tree "$pid")
  started+=("${servers[@]}")
  [ -d "$direct" ] || capture_direct_setup "$pid" "$folder"
  stop_launcher "$pid" "$folder" "${servers[@]}"
  sigterm_us+=("$stop_took")
}

# The launcher's start-up on the bundled medium, its servers loading from the medium.
bundled_startup_round() {
  medium=$bundled_medium
  launcher_startup_round
  medium=$linked_medium
  bundled_us+=("${launcher_us[-1]}")
  unset 'launcher_us[-1]'
}

# Starts both servers as the launcher does (same programs, arguments and environment, each in a
# process group of its own), from a fresh run folder shaped like the launcher's. In this script's
# group, Apache's parent would pass its SIGTERM to the whole group, this script included.
direct_startup_round() {
  local web db t0 t1 cmd env servers server db_user data data_owner
  rm -rf "$rt"
  mkdir -m 0711 "$rt"
  mkdir -m 0700 "$rt/session" "$rt/dbserver" "$rt/dbserver/files"
  [ "$(id -u)" -ne 0 ] || chown www-data:www-data "$rt/session"
  cp "$direct/httpd.conf" "$direct/my.ini" "$direct/php.ini" "$rt/"
  # The database server switches to the account the launcher chose: it gets the server's folders
  # and, for the round, the data folder, as the launcher lends it (not timed).
  db_user=$(tr '\0' '\n' <"$direct/db.cmdline" | sed -n 's/^--user=//p')
  data=$(sed -n 's/^datadir=//p' "$direct/my.ini" | head -1)
  data=${data%/}
  data_owner=$(stat -c %u:%g "$data")
  if [ -n "$db_user" ]; then
    chown "$db_user" "$rt/dbserver" "$rt/dbserver/files"
    chown -R "$db_user" "$data"
  fi
  now_us; t0=$now
  mapfile -d '' cmd <"$direct/web.cmdline"; mapfile -d '' env <"$direct/web.environ"
  setsid env -i "${env[@]}" "${cmd[@]}" >"$rt/web-server.log" 2>&1 &
  web=$!
  mapfile -d '' cmd <"$direct/db.cmdline"; mapfile -d '' env <"$direct/db.environ"
  setsid env -i "${env[@]}" "${cmd[@]}" >"$rt/database-server.log" 2>&1 &
  db=$!
  started+=("$web" "$db")
  wait_page "$web" || { cat "$rt"/*.log "$rt"/*.err >&2 2>/dev/null; fail "the directly started site did not answer"; }
  now_us; direct_us+=($(( now - t0 )))
  mapfile -t servers < <(children_of "$web")
  started+=("${servers[@]}")
  now_us; t1=$now
  kill -TERM "$web" "$db"
  reap "$web" || fail "the web server $web did not end within 30 s"
  reap "$db" || fail "the database server $db did not end within 30 s"
  now_us; direct_stop_us+=($(( now - t1 )))
  [ -z "$db_user" ] || chown -R "$data_owner" "$data"
  for server in "${servers[@]}"; do ! alive "$server" || fail "web server worker $server outlived its parent"; done
}

# The stand-in browser fetches the page, stays as a user reading it would (a browser that ends
# within 5 s of its start has handed the site on, and the launcher would keep the servers) and
# ends; the launcher then shuts down by itself.
shutdown_round() {
  local pid t0 end_us folder="" servers server save="$work/browser.txt" hold_ms=5500
  write_settings 0 EXTERNAL
  rm -f "$save"
  now_us; t0=$now
  TARNEL_BROWSER_SAVE="$save" TARNEL_BROWSER_HOLD_MS=$hold_ms "$medium/tarnel" >"$work/launcher.out" 2>"$work/launcher.err" &
  pid=$!
  started+=("$pid")
  # The folder and both servers while they run, to check afterwards that all are gone.
  for _ in $(seq 3000); do
    if [ "$(children_of "$pid" | wc -l)" -ge 2 ]; then folder=$(run_folder_of "$pid") && break; fi
    [ -d "/proc/$pid" ] || break
    pause 0.005
  done
  mapfile -t servers < <(server_tree "$pid")
  started+=("${servers[@]}")
  reap "$pid" || fail "the launcher $pid did not end within 30 s of its start"
  now_us
  [ -s "$save" ] || { cat "$work/launcher.err" >&2; fail "the browser fetched nothing"; }
  grep -q "database server" "$save" || fail "the browser's page does not show the database server"
  # The browser wrote its page, then stayed its hold before it ended: the file's time and the hold
  # are its end.
  end_us=$(stat -c %.6Y "$save"); end_us=$(( ${end_us/./} + hold_ms * 1000 ))
  shutdown_us+=($(( now - end_us )))
  browser_total_us+=($(( now - t0 )))
  for server in "${servers[@]}"; do ! alive "$server" || fail "server process $server outlived its launcher"; done
  [ -z "$folder" ] || [ ! -e "$folder" ] || fail "the launcher's temporary folder $folder is still there"
}

cpu_ticks() { local f; read -r -a f <<<"$(sed 's/.*) //' "/proc/$1/stat")"; echo $(( f[11] + f[12] )); }

idle_round() {
  local pid folder servers ticks0 ticks1 hz hwm rss
  write_settings 1 NONE
  "$medium/tarnel" >"$work/launcher.out" 2>"$work/launcher.err" &
  pid=$!
  started+=("$pid")
  wait_page "$pid" || fail "the launcher's site did not answer"
  folder=$(run_folder_of "$pid") || fail "no web server under the launcher"
  mapfile -t servers < <(server_tree "$pid")
  started+=("${servers[@]}")
  hz=$(getconf CLK_TCK)
  ticks0=$(cpu_ticks "$pid")
  sleep "$idle"
  ticks1=$(cpu_ticks "$pid")
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  stop_launcher "$pid" "$folder" "${servers[@]}"
  idle_cpu_ms=$(( (ticks1 - ticks0) * 1000 / hz ))
  idle_hwm_kb=$hwm
  idle_rss_kb=$rss
  idle_tick_ms=$(( 1000 / hz ))
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
list_ms() { local v out=""; for v in "$@"; do out+="$(ms "$v") "; done; echo "${out% }"; }

echo "bench: medium $medium, web port $web_port, database port $db_port, $rounds rounds, idle $idle s"
# A first launcher run, not counted, warms the caches and provides the configuration the direct
# start uses.
launcher_startup_round
[ "$bundle" -eq 0 ] || bundled_startup_round
launcher_us=()
bundled_us=()
sigterm_us=()
for round in $(seq "$rounds"); do
  if (( round % 2 )); then direct_startup_round; launcher_startup_round
  else launcher_startup_round; direct_startup_round; fi
  [ "$bundle" -eq 0 ] || bundled_startup_round
done
for _ in $(seq "$rounds"); do shutdown_round; done
idle_round

launcher_med=$(printf '%s\n' "${launcher_us[@]}" | median)
direct_med=$(printf '%s\n' "${direct_us[@]}" | median)
shutdown_med=$(printf '%s\n' "${shutdown_us[@]}" | median)
total_med=$(printf '%s\n' "${browser_total_us[@]}" | median)
sigterm_med=$(printf '%s\n' "${sigterm_us[@]}" | median)
direct_stop_med=$(printf '%s\n' "${direct_stop_us[@]}" | median)
added=$(( launcher_med - direct_med ))
echo
echo "(a) start to first HTTP 200 of the PHP page with the database, median of $rounds (ms):"
echo "    launcher $(ms "$launcher_med"), servers started directly $(ms "$direct_med")," \
     "the launcher adds $(ms "$added") ms ($(awk -v a="$added" -v d="$direct_med" 'BEGIN { printf "%.0f", 100 * a / d }') %)"
echo "    rounds: launcher $(list_ms "${launcher_us[@]}"); direct $(list_ms "${direct_us[@]}")"
if [ "$bundle" -eq 1 ]; then
  bundled_med=$(printf '%s\n' "${bundled_us[@]}" | median)
  echo "    the launcher on the bundled medium (servers and libraries loaded from the medium) $(ms "$bundled_med") ms:" \
       "$(awk -v b="$bundled_med" -v l="$launcher_med" 'BEGIN { printf "%+.1f", 100 * (b - l) / l }') % against the linked medium," \
       "$(awk -v b="$bundled_med" -v d="$direct_med" 'BEGIN { printf "%+.1f", 100 * (b - d) / d }') % against the servers started directly"
  echo "    rounds: bundled $(list_ms "${bundled_us[@]}")"
fi
echo "(b) browser's end to the launcher's exit, median of $rounds (ms): $(ms "$shutdown_med");" \
     "the servers started directly stop (SIGTERM to both reaped) in $(ms "$direct_stop_med")," \
     "the launcher adds $(ms $(( shutdown_med - direct_stop_med )))"
echo "    rounds: $(list_ms "${shutdown_us[@]}"); whole run from start to exit, median $(ms "$total_med")"
echo "    for comparison, SIGTERM to the launcher's exit with the stack running, median $(ms "$sigterm_med"):" \
     "$(list_ms "${sigterm_us[@]}")"
echo "(c) launcher idle for $idle s: CPU $idle_cpu_ms ms" \
     "($(awk -v c="$idle_cpu_ms" -v s="$idle" 'BEGIN { printf "%.3f", c / (s * 10) }') % of one core, ticks of $idle_tick_ms ms)," \
     "peak memory (VmHWM) $(( idle_hwm_kb / 1024 )).$(( idle_hwm_kb % 1024 * 10 / 1024 )) MiB, resident now $(( idle_rss_kb / 1024 )) MiB"
