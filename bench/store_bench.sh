#!/usr/bin/env bash
# Stores the same instances into Corvane (console run, test configuration) and into DCMTK's
# storescp, side by side, over one association and over four in parallel, and prints
# instances/s, MB/s, peak memory of each receiver and the ratio Corvane / storescp (best of three
# runs each, taking turns).
# Usage: bench/store_bench.sh [small-count] [large-count]   (defaults 3000 and 300)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
small="${1:-3000}"
large="${2:-300}"
export TCP_NODELAY=1

[ -x "$build/server/corvane" ] || { echo "build the project first (scripts/test.sh)" >&2; exit 1; }
work="$(mktemp -d /tmp/corvane-bench-XXXXXX)"
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

set_dir="$work/set"
/usr/bin/python3 "$root/bench/make_instances.py" "$set_dir" "$small" "$large"
cat "$set_dir"/*/*.dcm > /dev/null  # read once, so the first run doesn't pay for the disk

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
peak_kb() { awk '/VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done; return 1; }

start_corvane() {
  local dir="$work/corvane"; rm -rf "$dir"; mkdir -p "$dir/storage/stored"
  cp "$build/server/corvane" "$build/tests/test_plugin/PELTIXP.so" "$dir/"
  cat > "$dir/test-config.ini" <<INI
port=$1
storage_path=$dir/storage
record_process_file=0
INI
  (cd "$dir" && exec ./corvane -r >/dev/null 2>&1) &
  echo $!
}

start_storescp() {
  local dir="$work/storescp"; rm -rf "$dir"; mkdir -p "$dir"
  storescp --fork -od "$dir" "$1" >/dev/null 2>&1 &
  echo $!
}

# send <port> <parallel> <folder>: seconds taken
send() {
  local port=$1 parallel=$2 folder=$3
  local start end
  start=$(date +%s.%N)
  if [ "$parallel" -eq 1 ]; then
    storescu -aec BENCH +sd 127.0.0.1 "$port" "$folder" >/dev/null 2>&1
  else
    local files=("$folder"/*.dcm) pids=()
    for ((i = 0; i < parallel; i++)); do
      local part=()
      for ((j = i; j < ${#files[@]}; j += parallel)); do part+=("${files[j]}"); done
      storescu -aec BENCH 127.0.0.1 "$port" "${part[@]}" >/dev/null 2>&1 &
      pids+=($!)
    done
    wait "${pids[@]}"
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

printf '%-8s %-9s %-9s %12s %10s %12s %8s\n' set parallel receiver instances/s MB/s peak-MB ratio
for name in small large; do
  folder="$set_dir/$name"
  count=$(ls "$folder" | wc -l)
  mb=$(du -sm "$folder" | cut -f1)
  for parallel in 1 4; do
    p1=$(free_port); cpid=$(start_corvane "$p1"); wait_port "$p1"
    p2=$(free_port); spid=$(start_storescp "$p2"); wait_port "$p2"
    # best of three, taking turns, so neither receiver gets the warm or the cold runs
    tc=999999; ts=999999
    for _ in 1 2 3; do
      t=$(send "$p1" "$parallel" "$folder"); tc=$(echo "if ($t < $tc) $t else $tc" | bc -l)
      t=$(send "$p2" "$parallel" "$folder"); ts=$(echo "if ($t < $ts) $t else $ts" | bc -l)
    done
    mc=$(peak_kb "$cpid"); ms=$(peak_kb "$spid")
    kill "$cpid" "$spid" 2>/dev/null || true; wait "$cpid" "$spid" 2>/dev/null || true
    rc=$(echo "$count / $tc" | bc -l); rs=$(echo "$count / $ts" | bc -l)
    printf '%-8s %-9s %-9s %12.0f %10.1f %12.1f\n' "$name" "$parallel" corvane "$rc" "$(echo "$mb / $tc" | bc -l)" "$(echo "$mc / 1024" | bc -l)"
    printf '%-8s %-9s %-9s %12.0f %10.1f %12.1f %8.2f\n' "$name" "$parallel" storescp "$rs" "$(echo "$mb / $ts" | bc -l)" "$(echo "$ms / 1024" | bc -l)" "$(echo "$rc / $rs" | bc -l)"
  done
done
