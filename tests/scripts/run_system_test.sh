#!/usr/bin/env bash
# The run command's second half on the tests' build: its options reach the database, a later run
# reuses and changes that database, and INT or TERM to the script stops the server and the database
# server, leaving nothing running.
#   run_system_test.sh SOURCE BUILD
set -euo pipefail

source="$1"
build="$2"
# shellcheck source=../../scripts/processes.sh
. "$source/scripts/processes.sh"
run="$(mktemp -d /tmp/run-system-test.XXXXXX)"
script=""
server=""
cleanup() {
  [ -z "$script" ] || kill -KILL "$script" 2>/dev/null || true
  [ -z "$server" ] || kill -KILL "$server" 2>/dev/null || true
  "$source/scripts/private-mariadb.sh" stop "$run/mariadb" >/dev/null 2>&1 || true
  rm -rf "$run"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  tail -30 "$run/output" >&2 || true
  exit 1
}

# A port no other program is handed, claimed as the tests claim theirs: below the kernel's range for
# port 0 and outgoing connections, its lock file in the tests' folder held until the script ends.
claim_port() {
  local low candidate
  low="$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range)"
  mkdir -p /tmp/corvane-test-ports
  for candidate in $(shuf -i "20000-$((low - 1))"); do
    exec {claim}<>"/tmp/corvane-test-ports/$candidate"
    if flock -n "$claim" && python3 -c 'import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1])))' \
      "$candidate" 2>/dev/null; then
      port="$candidate"
      return 0
    fi
    exec {claim}>&-
  done
  fail "no free port"
}

# The server the script started: its child running the program under RUN.
server_pid() {
  local child
  for child in $(cat "/proc/$script/task/$script/children" 2>/dev/null); do
    if [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$run/bin/corvane" ]; then
      echo "$child"
      return 0
    fi
  done
  return 1
}

# Starts the script in the background, where it begins with INT ignored, and waits until the server
# answers C-ECHO on PORT.
start() {
  local port="$1"
  shift
  "$source/scripts/start-system.sh" "$build" "$run" "$@" > "$run/output" 2>&1 &
  script=$!
  # A first run makes the database server's data folder, which is slow on a busy machine.
  for _ in $(seq 1 1500); do
    process_running "$script" || fail "the script ended before the server answered"
    if echoscu -aec CORVANE 127.0.0.1 "$port" >/dev/null 2>&1; then
      server="$(server_pid)" || fail "no server process"
      ss -Hltnp "sport = :$port" | grep -q "pid=$server," || fail "port $port is not the server's"
      return 0
    fi
    sleep 0.1
  done
  fail "no answer on port $port"
}

# Sends SIGNAL to the script; the script, the server and the database server must end (a server in
# the script's foreground would run on), the database shut down cleanly.
stop() {
  local signal="$1"
  local database
  database="$(cat "$run/mariadb/mysqld.pid")"
  kill -"$signal" "$script"
  for _ in $(seq 1 600); do
    process_running "$script" || process_running "$server" || process_running "$database" || break
    sleep 0.1
  done
  ! process_running "$script" || fail "the script runs on after $signal"
  ! process_running "$server" || fail "the server runs on after $signal"
  ! process_running "$database" || fail "the database server runs on after $signal"
  wait "$script" || true
  script=""
  server=""
  grep -q "Shutdown complete" "$run/mariadb/mysqld.log" || fail "no clean database shutdown"
  grep -q "Server and database stopped." "$run/output" || fail "no closing line"
}

claim_port
start "$port" --port "$port" --ae CORVANE --application STORESCP=127.0.0.1:4006 --worklist-sample
grep -q "applications  STORESCP=127.0.0.1:4006$" "$run/output" || fail "the application is not listed"
worklist="$(findscu -W -aet CTSCANNER -aec CORVANE 127.0.0.1 "$port" -k PatientID 2>&1 | tr -d '\0')"
[ "$(grep -c "(0010,0020)" <<<"$worklist")" = 3 ] || fail "the worklist sample: $worklist"
stop TERM

# The same database: the port stays, the application's address changes and another one is added.
: > "$run/mariadb/mysqld.log"
start "$port" --application STORESCP=127.0.0.1:4007 --application OTHER=10.0.0.7:104
grep -q "applications  OTHER=10.0.0.7:104 STORESCP=127.0.0.1:4007$" "$run/output" || fail "the applications are not updated"
stop INT

# Wrong options are refused before anything starts.
for wrong in "--port 0" "--port 65536" "--ae 12345678901234567" "--ae A\\B" "--application X=h" \
  "--application =h:1" "--frob"; do
  # shellcheck disable=SC2086
  if "$source/scripts/start-system.sh" --check $wrong >/dev/null 2>&1; then
    fail "accepted: $wrong"
  fi
done
echo "passed"
