#!/usr/bin/env bash
# Builds and runs the whole system in the console: the server with its database plug-in on a MariaDB
# server of its own (scripts/start-system.sh). Everything it keeps lives under run/ in the checkout
# (git ignores it) and is reused by the next run: the build, the database server's data, the storage
# folder, the program with its plug-in and corvane.ini.
#
#   run-server.sh [--port N] [--ae TITLE] [--application AE=HOST:PORT]... [--worklist-sample]
#                 [-- SERVER ARGUMENTS]
#   run-server.sh --demo [SERVER ARGUMENTS]
#   run-server.sh --help
#
# --port N            the port the server listens on (first run: 11112)
# --ae TITLE          the server's AE title (first run: CORVANE)
# --application AE=HOST:PORT  a peer the server knows: a C-MOVE destination; added, or its address
#                     replaced
# --worklist-sample   three worklist entries scheduled for today, to try "findscu -W" with
# --demo              the built-in demonstration configuration instead (AE QWDEMO, port 104, /PELTIX)
#
# The database is made on the first run; the options of a later run change it, the rest stays.
# Ctrl-C, kill -INT or kill -TERM stops the server and the database server this script started.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

demo=false
case "${1:-}" in
  --help | -h)
    sed -n '7,20p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  --demo)
    demo=true
    shift
    ;;
  *)
    # Wrong options fail before the long build.
    "$root/scripts/start-system.sh" --check "$@"
    ;;
esac

# Running needs no test tools: those come with scripts/test.sh.
"$root/scripts/install-deps.sh" --run

# A build of its own without the tests, so that building needs nothing of theirs.
build="$root/run/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target corvane PELTIXP

# No plug-in beside the built program: it runs its demonstration configuration.
if $demo; then
  exec "$build/server/corvane" -r "$@"
fi
# The same process goes on: a signal to it reaches the script that stops the server and database.
exec "$root/scripts/start-system.sh" "$build" "$root/run" "$@"
