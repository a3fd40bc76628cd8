#!/usr/bin/env bash
# A MariaDB server of our own for tests: data, socket, pid file and log under DIR, no network,
# none of the machine's option files. Never the machine's own instance.
#   private-mariadb.sh start DIR [PASSWORD]   initialise DIR on first use, start, wait until it answers
#   private-mariadb.sh stop DIR               stop the server started in DIR
#   private-mariadb.sh socket DIR             print the socket path
set -euo pipefail

# shellcheck source=processes.sh
. "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

usage() { echo "usage: $0 start|stop|socket DIR [PASSWORD]" >&2; exit 2; }
[ $# -ge 2 ] || usage
action="$1"
dir="$(mkdir -p "$2" && cd "$2" && pwd)"
password="${3:-corvane-test}"

conf="$dir/my.cnf"
data="$dir/data"
sock="$dir/mysqld.sock"
pidfile="$dir/mysqld.pid"
log="$dir/mysqld.log"

# A unix socket path must fit in sun_path (108 bytes with its terminator).
if [ "${#sock}" -gt 100 ]; then
  echo "private-mariadb: socket path too long: $sock" >&2
  exit 1
fi

run_as=()
[ "$(id -u)" -ne 0 ] || run_as=(--user=root)

write_config() {
  cat > "$conf" <<CNF
[client]
socket=$sock

[mariadbd]
datadir=$data
socket=$sock
pid-file=$pidfile
log-error=$log
tmpdir=$dir/tmp
skip-networking
lower_case_table_names=1
character-set-server=utf8mb4
collation-server=utf8mb4_unicode_ci
skip-log-bin
innodb_buffer_pool_size=32M
innodb_log_file_size=16M
max_connections=200
CNF
}

# ping answers 0 once the server is up, even when it refuses the login.
answers() {
  mariadb-admin --defaults-file="$conf" --user=root ping >/dev/null 2>&1
}

set_password() {
  [ ! -f "$dir/password-set" ] || return 0
  mariadb --defaults-file="$conf" --user=root \
    -e "ALTER USER 'root'@'localhost' IDENTIFIED BY '$password'" && touch "$dir/password-set"
}

start() {
  # A server left over from an interrupted run in this folder is ours: stop it first.
  if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    stop
  fi
  write_config
  # Temporary tables live in the server's own folder: nothing else on the machine clears them.
  mkdir -p "$dir/tmp"
  if [ ! -d "$data/mysql" ]; then
    rm -rf "$data"
    # lower_case_table_names is fixed when the data folder is made: the option file carries it.
    rm -f "$dir/password-set"
    mariadb-install-db --defaults-file="$conf" "${run_as[@]}" --auth-root-authentication-method=normal \
      --skip-test-db > "$dir/install.log" 2>&1 || {
        echo "private-mariadb: mariadb-install-db failed, see $dir/install.log" >&2; tail -20 "$dir/install.log" >&2; exit 1; }
  fi
  rm -f "$sock"
  # The server outlives this script: it must not keep the caller's descriptors (a lock, a pipe) open.
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd="${fd##*/}"
      [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null || true
    done
    exec setsid mariadbd --defaults-file="$conf" "${run_as[@]}" </dev/null >/dev/null 2>&1
  ) &
  local server=$!
  for _ in $(seq 1 300); do
    if answers; then
      set_password || { echo "private-mariadb: could not set the root password" >&2; exit 1; }
      echo "private-mariadb: running in $dir (socket $sock)"
      return 0
    fi
    if ! process_running "$server"; then
      echo "private-mariadb: mariadbd ended, see $log" >&2; tail -20 "$log" >&2 || true; exit 1
    fi
    sleep 0.1
  done
  echo "private-mariadb: no answer after 30 s, see $log" >&2
  kill "$server" 2>/dev/null || true
  exit 1
}

stop() {
  [ -f "$pidfile" ] || { echo "private-mariadb: not running in $dir"; return 0; }
  local pid
  pid="$(cat "$pidfile")"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 300); do
    process_running "$pid" || { echo "private-mariadb: stopped"; return 0; }
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

case "$action" in
  start) start ;;
  stop) stop ;;
  socket) echo "$sock" ;;
  *) usage ;;
esac
