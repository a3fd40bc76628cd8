#!/usr/bin/env bash
# Brings dependencies onto a Debian 12 machine. Idempotent: quiet and quick when they are there.
#
#   install-deps.sh         everything: building, running, the tests (with the npm test peer) and
#                           the benchmarks
#   install-deps.sh --run   only what building and running the system needs
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

run_only=false
case "${1:-}" in
  --run) run_only=true ;;
  "") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

# Building and running: the compiler, DCMTK (with its tools to talk to the server), SQLite, ODBC
# with the MariaDB driver, a MariaDB server for the database.
debs=(
  g++ cmake make pkg-config
  libdcmtk-dev dcmtk zlib1g-dev
  libsqlite3-dev sqlite3
  unixodbc-dev unixodbc odbc-mariadb
  mariadb-server mariadb-client
  libsystemd-dev systemd
)
# The tests and benchmarks besides: GoogleTest, the FreeTDS driver, pydicom, node for the test peer,
# bc for the benchmarks' sums and ip for the loopback of their private network.
$run_only || debs+=(googletest libgtest-dev tdsodbc python3-pydicom nodejs npm bc iproute2)

missing=()
for p in "${debs[@]}"; do
  # node may already come from outside Debian; don't fight it
  case "$p" in nodejs|npm) command -v "${p/nodejs/node}" >/dev/null && continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The independent DIMSE peer used for MPPS and storage-commitment tests.
peer="$root/tests/peer"
if ! $run_only && [ -f "$peer/package.json" ] && [ ! -d "$peer/node_modules/dcmjs-dimse" ]; then
  (cd "$peer" && npm install --silent --no-audit --no-fund >/dev/null)
fi
