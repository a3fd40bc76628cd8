#!/usr/bin/env bash
# Brings every build, test and benchmark dependency onto a Debian 12 machine.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"

debs=(
  g++ cmake make pkg-config googletest libgtest-dev
  libdcmtk-dev dcmtk zlib1g-dev
  libsqlite3-dev sqlite3
  unixodbc-dev unixodbc odbc-mariadb tdsodbc
  mariadb-server mariadb-client
  python3-pydicom
  libsystemd-dev systemd
  nodejs npm
)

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
if [ -f "$peer/package.json" ] && [ ! -d "$peer/node_modules/dcmjs-dimse" ]; then
  (cd "$peer" && npm install --silent --no-audit --no-fund >/dev/null)
fi
