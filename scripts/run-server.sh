#!/usr/bin/env bash
# Builds and runs the whole system in the console: the server with its database plug-in on a MariaDB
# server of its own. Everything it keeps lives under run/ in the checkout (git ignores it) and is
# reused by the next run: the database server's data, the storage folder, the program with its plug-in
# and corvane.ini. The database is created the first time (AE title CORVANE, port 11112).
# Ctrl-C stops the server and the database server this script started.
#
#   run-server.sh           the whole system
#   run-server.sh --demo    the built-in demonstration configuration (AE QWDEMO, port 104, /PELTIX)
#
# Further arguments go to the server after "-r".
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

demo=false
if [ "${1:-}" = "--demo" ]; then
  demo=true
  shift
fi

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target corvane PELTIXP

# No plug-in beside the built program: it runs its demonstration configuration.
if $demo; then
  exec "$build/server/corvane" -r "$@"
fi

run="$root/run"
bin="$run/bin"
storage="$run/storage"
dbdir="$run/mariadb"
database=corvane
ae_title=CORVANE
port=11112
mkdir -p "$bin" "$storage" "$dbdir"

# The database server's root password: made once, readable by this user only.
if [ ! -s "$run/db-password" ]; then
  (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$run/db-password")
fi
password="$(cat "$run/db-password")"

"$root/scripts/private-mariadb.sh" start "$dbdir" "$password"
socket="$("$root/scripts/private-mariadb.sh" socket "$dbdir")"

stop_all() {
  trap - INT TERM EXIT
  "$root/scripts/private-mariadb.sh" stop "$dbdir" >/dev/null
  echo "Server and database stopped."
}
trap stop_all INT TERM EXIT

client=(mariadb --no-defaults --batch --skip-column-names --user=root --socket="$socket")
if [ -z "$(MYSQL_PWD="$password" "${client[@]}" -e "SHOW DATABASES LIKE '$database'")" ]; then
  MYSQL_PWD="$password" "$root/scripts/create-database.sh" mariadb "$database" --socket "$socket" --user root \
    --storage "$storage" --set "ae_title=$ae_title" --set "port=$port"
  echo "Created the database $database."
fi

# The program with its plug-in beside it, and the INI file that sends the plug-in to the database.
cp -f "$build/server/corvane" "$bin/corvane"
cp -f "$build/plugin/PELTIXP.so" "$bin/PELTIXP.so"
(umask 077 && printf '[DB]\nConnectionString=DRIVER={MariaDB Unicode};SOCKET=%s;DATABASE=%s;UID=root;PWD={%s}\n' \
  "$socket" "$database" "$password" > "$bin/corvane.ini")

ae_title="$(MYSQL_PWD="$password" "${client[@]}" "$database" -e "SELECT confvalue FROM CONFIGURATION_VIEW WHERE confkey = 'ae_title' LIMIT 1")"
port="$(MYSQL_PWD="$password" "${client[@]}" "$database" -e "SELECT confvalue FROM CONFIGURATION_VIEW WHERE confkey = 'port' LIMIT 1")"
cat <<EOF

  AE title  $ae_title
  port      $port
  storage   $storage

  e.g.  storescu -aec $ae_title localhost $port FILE.dcm
        findscu -S -aec $ae_title -k QueryRetrieveLevel=STUDY -k StudyInstanceUID localhost $port
  Ctrl-C stops the server and its database.

EOF

export TCP_NODELAY="${TCP_NODELAY:-1}"
# In the foreground: Ctrl-C reaches the server, which stops; the trap then stops the database.
"$bin/corvane" -r "$@" || true
