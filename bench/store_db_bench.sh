#!/usr/bin/env bash
# Stores the same instances into several receivers, over one association and over four in parallel,
# and prints instances/s, MB/s, peak memory of each receiver and its ratios to storescp and to Orthanc:
#   corvane             the server on the test configuration plug-in (files only)
#   plug-in on MariaDB  the server with PELTIXP.so on a private MariaDB server on its durable defaults
#                       (every commit flushed): storage-location call, registration, one row per file
#   storescp            DCMTK's receiver (files only, no database)
#   orthanc             Orthanc with its default settings, and with SyncStorageArea off, when the
#                       "orthanc" package is installed (rows left out otherwise)
# Every run starts its receiver in a new, empty storage folder (and empty file tables); the best of three
# runs is taken, the receivers taking turns.
# It builds what it runs first (bench/build.sh: into build/, or BUILD_DIR).
# Usage: bench/store_db_bench.sh [small-count] [large-count]   (defaults 3000 and 300; RUNS=3,
#        RECEIVERS="corvane plugin-mariadb orthanc orthanc-nosync" to measure fewer beside storescp)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
small="${1:-3000}"
large="${2:-300}"
runs="${RUNS:-3}"
export TCP_NODELAY=1

# The test plug-in is one of the tests' targets.
. "$root/bench/build.sh"
build_targets -DCORVANE_TESTS=ON corvane PELTIXP corvane_test_plugin

work="$(mktemp -d /tmp/corvane-bench-XXXXXX)"
dbdir="$work/mariadb"
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  [ ! -d "$dbdir" ] || "$root/scripts/private-mariadb.sh" stop "$dbdir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

set_dir="$work/set"
/usr/bin/python3 "$root/bench/make_instances.py" "$set_dir" "$small" "$large"
cat "$set_dir"/*/*.dcm > /dev/null  # read once, so the first run doesn't pay for the disk

. "$root/bench/ports.sh"
peak_kb() { awk '/VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# The plug-in's database: a private MariaDB server (durable defaults) with the shipped schema.
db_password="bench-$$"
"$root/scripts/private-mariadb.sh" start "$dbdir" "$db_password" >/dev/null
db_socket="$("$root/scripts/private-mariadb.sh" socket "$dbdir")"
db_client=(mariadb --no-defaults --batch --user=root --socket="$db_socket")
mkdir -p "$work/plugin-mariadb/storage"
MYSQL_PWD="$db_password" "$root/scripts/create-database.sh" mariadb corvane --socket "$db_socket" --user root \
  --storage "$work/plugin-mariadb/storage" >/dev/null

orthanc="$(command -v Orthanc || true)"
receivers=(corvane plugin-mariadb storescp)
if [ -n "$orthanc" ]; then
  receivers+=(orthanc orthanc-nosync)
else
  echo "Orthanc is not installed: its rows are left out" >&2
fi

# RECEIVERS="plugin-mariadb orthanc ..." measures only those (storescp always, for the ratios).
if [ -n "${RECEIVERS:-}" ]; then
  chosen=(storescp)
  for r in "${receivers[@]}"; do
    [[ " $RECEIVERS " != *" $r "* ]] || [ "$r" = storescp ] || chosen+=("$r")
  done
  receivers=("${chosen[@]}")
  [[ " ${receivers[*]} " == *" orthanc "* ]] || orthanc=""
fi

label() {
  case "$1" in
    plugin-mariadb) echo "plug-in on MariaDB" ;;
    orthanc) echo "Orthanc (default)" ;;
    orthanc-nosync) echo "Orthanc (SyncStorageArea off)" ;;
    *) echo "$1" ;;
  esac
}

# start <receiver> <port> <folder>: starts it in a new folder, on an empty storage folder; prints its pid.
# Orthanc's HTTP port is $http, claimed beforehand (a subshell's claim would end with it).
# Folders of earlier runs are kept until the end: a file system that has just freed thousands of inodes
# makes every new file look past them, a cost no receiver would meet in use.
start() {
  local name=$1 port=$2 dir=$3
  mkdir -p "$dir/storage"
  case "$name" in
    corvane)
      mkdir -p "$dir/storage/stored"
      cp "$build/server/corvane" "$build/tests/test_plugin/PELTIXP.so" "$dir/"
      printf 'port=%s\nstorage_path=%s\nrecord_process_file=0\n' "$port" "$dir/storage" > "$dir/test-config.ini"
      (cd "$dir" && exec ./corvane -r >/dev/null 2>&1) &
      ;;
    plugin-mariadb)
      MYSQL_PWD="$db_password" "${db_client[@]}" corvane \
        -e "TRUNCATE DICOM_FILES; TRUNCATE DICOM_STUDIES; TRUNCATE DICOM_SERIES; UPDATE CONFIGURATION SET confvalue = '$port' WHERE confkey = 'port';
            UPDATE STORAGE_ROOTS SET local_path = '$dir/storage'"
      cp "$build/server/corvane" "$build/plugin/PELTIXP.so" "$dir/"
      printf '[DB]\nConnectionString=DRIVER={MariaDB Unicode};SOCKET=%s;DATABASE=corvane;UID=root;PWD={%s}\n' \
        "$db_socket" "$db_password" > "$dir/corvane.ini"
      (cd "$dir" && exec ./corvane -r >/dev/null 2>&1) &
      ;;
    storescp)
      storescp --fork -od "$dir/storage" "$port" >/dev/null 2>&1 &
      ;;
    orthanc | orthanc-nosync)
      local sync=true
      [ "$name" = orthanc ] || sync=false
      # Only what a second instance on this machine must change; SyncStorageArea as the row says.
      cat > "$dir/orthanc.json" <<JSON
{ "Name": "BENCH", "DicomPort": $port, "HttpPort": $http,
  "StorageDirectory": "$dir/storage", "IndexDirectory": "$dir/storage",
  "Plugins": [], "SyncStorageArea": $sync }
JSON
      "$orthanc" "$dir/orthanc.json" >/dev/null 2>&1 &
      ;;
  esac
  echo $!
}

. "$root/bench/storescu_send.sh"

# stored <folder>: files the receiver holds now (a run that lost files is no measurement)
stored() { find "$1/storage" -type f -name '*' ! -path '*/rejects/*' ! -name '*.sqlite*' ! -name 'index*' | wc -l; }

printf '%-6s %-3s %-30s %11s %8s %8s %10s %10s\n' set par receiver instances/s MB/s peak-MB /storescp /orthanc
for name in small large; do
  folder="$set_dir/$name"
  count=$(ls "$folder" | wc -l)
  mb=$(du -sm "$folder" | cut -f1)
  for parallel in 1 4; do
    declare -A best=() peak=()
    for r in "${receivers[@]}"; do best[$r]=999999; peak[$r]=0; done
    for ((run = 0; run < runs; run++)); do
      for r in "${receivers[@]}"; do
        claim_port port
        claim_port http
        dir="$work/runs/$r.$name.$parallel.$run"
        pid=$(start "$r" "$port" "$dir")
        await_listener "$r" "$pid" "$port"
        t=$(send "$port" "$parallel" "$folder")
        n=$(stored "$dir")
        [ "$r" = orthanc ] || [ "$r" = orthanc-nosync ] || [ "$n" -ge "$count" ] ||
          echo "warning: $r holds $n of $count files after the run" >&2
        best[$r]=$(echo "if ($t < ${best[$r]}) $t else ${best[$r]}" | bc -l)
        kb=$(peak_kb "$pid")
        [ "$kb" -le "${peak[$r]}" ] || peak[$r]=$kb
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
      done
    done
    rs=$(echo "$count / ${best[storescp]}" | bc -l)
    ro=""
    [ -z "$orthanc" ] || ro=$(echo "$count / ${best[orthanc]}" | bc -l)
    for r in "${receivers[@]}"; do
      rate=$(echo "$count / ${best[$r]}" | bc -l)
      vs_orthanc="-"
      [ -z "$ro" ] || vs_orthanc=$(printf '%.2f' "$(echo "$rate / $ro" | bc -l)")
      printf '%-6s %-3s %-30s %11.0f %8.1f %8.1f %10.2f %10s\n' "$name" "$parallel" "$(label "$r")" "$rate" \
        "$(echo "$mb / ${best[$r]}" | bc -l)" "$(echo "${peak[$r]} / 1024" | bc -l)" "$(echo "$rate / $rs" | bc -l)" \
        "$vs_orthanc"
    done
    unset best peak
  done
done
