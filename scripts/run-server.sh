#!/usr/bin/env bash
# Builds the server and runs it in the console on the embedded default configuration.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ ! -x "$build/server/corvane" ]; then
  echo "The server program is not built yet: only the association toolkit and its tests exist so far." >&2
  exit 1
fi
exec "$build/server/corvane" -r "$@"
