#!/usr/bin/env bash
# Runs a built server and plug-in in the console on a MariaDB server of their own, as
# scripts/run-server.sh describes. Everything of the run lives under RUN and is reused by the next.
#
#   start-system.sh BUILD RUN [OPTIONS] [-- SERVER ARGUMENTS]
#                             BUILD holds server/corvane and plugin/PELTIXP.so; OPTIONS as for
#                             run-server.sh
#   start-system.sh --check [OPTIONS]   only checks the options
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=dicom-values.sh
. "$root/scripts/dicom-values.sh"
# shellcheck source=processes.sh
. "$root/scripts/processes.sh"

# bash cannot trap a signal that was ignored when it started: started so, it starts again with INT at
# its default, so that kill -INT stops it as Ctrl-C does.
if interrupt_ignored; then
  exec env --default-signal=INT "$0" "$@"
fi

fail() {
  echo "run-server.sh: $*" >&2
  exit 2
}

check_only=false
if [ "${1:-}" = --check ]; then
  check_only=true
  shift
else
  [ $# -ge 2 ] || fail "start-system.sh BUILD RUN [OPTIONS]"
  build="$(cd "$1" && pwd)"
  run="$(mkdir -p "$2" && cd "$2" && pwd)"
  shift 2
fi

# What the database is to hold, as create-database.sh options.
database_options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --port)
      [ $# -ge 2 ] && valid_port "$2" || fail "--port needs a number from 1 to 65535"
      database_options+=(--set "port=$2")
      shift 2
      ;;
    --ae)
      [ $# -ge 2 ] && valid_ae_title "$2" || fail "--ae needs 1 to 16 characters, no backslash"
      database_options+=(--set "ae_title=$2")
      shift 2
      ;;
    --application)
      [ $# -ge 2 ] && valid_application "$2" ||
        fail "--application needs AE=HOST:PORT (AE title of 1 to 16 characters, port 1 to 65535): ${2:-}"
      database_options+=(--application "$2")
      shift 2
      ;;
    --worklist-sample)
      database_options+=(--worklist-sample)
      shift
      ;;
    --)
      shift
      break
      ;;
    *)
      fail "unknown option $1 (see scripts/run-server.sh --help)"
      ;;
  esac
done

$check_only && exit 0

bin="$run/bin"
storage="$run/storage"
dbdir="$run/mariadb"
database=corvane
mkdir -p "$bin" "$storage" "$dbdir"

# The database server's root password: made once, readable by this user only.
if [ ! -s "$run/db-password" ]; then
  (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$run/db-password")
fi
password="$(cat "$run/db-password")"

server=""
stop_all() {
  trap - INT TERM EXIT
  if [ -n "$server" ]; then
    # TERM stops the server in the console as Ctrl-C does, and ends it while it still starts.
    kill -TERM "$server" 2>/dev/null || true
    wait_for_server
  fi
  "$root/scripts/private-mariadb.sh" stop "$dbdir" >/dev/null
  echo "Server and database stopped."
}
# The server gets 20 s to finish its associations; then it is killed.
wait_for_server() {
  for _ in $(seq 1 200); do
    process_running "$server" || break
    sleep 0.1
  done
  kill -KILL "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_all EXIT
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM

"$root/scripts/private-mariadb.sh" start "$dbdir" "$password"
socket="$("$root/scripts/private-mariadb.sh" socket "$dbdir")"

client=(mariadb --no-defaults --batch --skip-column-names --user=root --socket="$socket")
make_database() {
  MYSQL_PWD="$password" "$root/scripts/create-database.sh" mariadb "$database" --socket "$socket" --user root "$@"
}
if [ -z "$(MYSQL_PWD="$password" "${client[@]}" -e "SHOW DATABASES LIKE '$database'")" ]; then
  make_database --storage "$storage" "${database_options[@]}"
  echo "Created the database $database."
elif [ "${#database_options[@]}" -gt 0 ]; then
  make_database --update "${database_options[@]}"
  echo "Updated the database $database."
fi

# The program with its plug-in beside it, and the INI file that sends the plug-in to the database.
cp -f "$build/server/corvane" "$bin/corvane"
cp -f "$build/plugin/PELTIXP.so" "$bin/PELTIXP.so"
(umask 077 && printf '[DB]\nConnectionString=DRIVER={MariaDB Unicode};SOCKET=%s;DATABASE=%s;UID=root;PWD={%s}\n' \
  "$socket" "$database" "$password" > "$bin/corvane.ini")

setting() {
  MYSQL_PWD="$password" "${client[@]}" "$database" \
    -e "SELECT confvalue FROM CONFIGURATION_VIEW WHERE confkey = '$1' LIMIT 1"
}
ae_title="$(setting ae_title)"
port="$(setting port)"
applications="$(MYSQL_PWD="$password" "${client[@]}" "$database" \
  -e "SELECT CONCAT(ae_title, '=', host, ':', port) FROM DICOM_APPLICATIONS ORDER BY ae_title" | paste -sd ' ')"
cat <<EOF

  AE title      $ae_title
  port          $port (all interfaces)
  storage       $storage
  applications  ${applications:-none}
  database      MYSQL_PWD="\$(cat $run/db-password)" mariadb --no-defaults -u root -S $socket $database

  e.g.  storescu -aec $ae_title localhost $port FILE.dcm
        findscu -S -aec $ae_title -k QueryRetrieveLevel=STUDY -k StudyInstanceUID localhost $port
  Ctrl-C (or kill -TERM $$) stops the server and its database.

EOF

export TCP_NODELAY="${TCP_NODELAY:-1}"
# In the background, so that a signal to this script is handled at once, not after the server ends.
"$bin/corvane" -r "$@" &
server=$!
status=0
wait "$server" || status=$?
# Ended on its own: its process id is no longer ours to signal.
server=""
exit "$status"
