#!/usr/bin/env bash
# Stores the same instances into Corvane and into DCMTK's storescp, side by side, as a user runs
# them: the real corvane with no plug-in beside it (the demonstration configuration, port 104,
# storage root /PELTIX) and storescp writing to the same file system. Prints, per set and number
# of senders, the median of interleaved runs (each run a fresh receiver, every stored file
# counted), the peak memory of each receiver and the ratio Corvane / storescp with the range of
# the per-run ratios.
#
# The demonstration configuration's port and storage root are fixed, so the whole benchmark runs
# in a private network and mount namespace (needs root): port 104 is the namespace's own, and
# /PELTIX is a folder of the benchmark's temporary folder mounted there, so nothing outside is
# touched but an empty /PELTIX mount point, made when missing and removed again.
#
# It builds the program first (bench/build.sh: into build/, or BUILD_DIR).
# Usage: bench/store_bench.sh [small-count] [large-count] [runs]   (defaults 2000, 200, 5)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
small="${1:-2000}"
large="${2:-200}"
runs="${3:-5}"

[ "$(id -u)" -eq 0 ] || { echo "needs root: runs in a private network and mount namespace" >&2; exit 1; }

# Built outside: the namespace has no network to install from.
if [ -z "${CORVANE_BENCH_INSIDE:-}" ]; then
  . "$root/bench/build.sh"
  build_targets corvane
  made_mount_point=0
  if [ ! -e /PELTIX ]; then mkdir /PELTIX; made_mount_point=1; fi
  rc=0
  CORVANE_BENCH_INSIDE=1 unshare --mount --net --propagation private "$0" "$@" || rc=$?
  if [ "$made_mount_point" -eq 1 ]; then rmdir /PELTIX 2>/dev/null || true; fi
  exit "$rc"
fi

export TCP_NODELAY=1
ip link set lo up
work="$(mktemp -d /tmp/corvane-bench-XXXXXX)"
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; umount /PELTIX 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/peltix"
mount --bind "$work/peltix" /PELTIX
mounted() { mountpoint -q /PELTIX || { echo "/PELTIX is no longer the benchmark's folder" >&2; exit 1; }; }
mounted

set_dir="$work/set"
/usr/bin/python3 "$root/bench/make_instances.py" "$set_dir" "$small" "$large"
cat "$set_dir"/*/*.dcm > /dev/null  # read once, so the first run doesn't pay for the disk

cp "$build/server/corvane" "$work/corvane"  # no PELTIXP.so beside it: the demonstration configuration
scp_port=11112

peak_kb() { awk '/VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# The namespace's ports are its own: only whether the receiver started is to be checked.
. "$root/bench/ports.sh"
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

. "$root/bench/storescu_send.sh"

# run_corvane <parallel> <folder>: "seconds stored-files peak-kB"
run_corvane() {
  mounted
  rm -rf "$work/peltix"/*
  (cd "$work" && exec ./corvane -r >/dev/null 2>&1) &
  local pid=$!
  await_listener corvane "$pid" 104
  local t; t=$(send 104 "$1" "$2")
  local peak; peak=$(peak_kb "$pid")
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  echo "$t $(find "$work/peltix" -name '*.dcm' -type f -not -path '*/rejects/*' | wc -l) $peak"
}

# run_storescp <parallel> <folder>: "seconds stored-files peak-kB" (peak of the listening process)
run_storescp() {
  local dir="$work/storescp"; rm -rf "$dir"; mkdir -p "$dir"
  if [ "$1" -eq 1 ]; then storescp +xa -od "$dir" "$scp_port" >/dev/null 2>&1 &
  else storescp --fork -od "$dir" "$scp_port" >/dev/null 2>&1 &
  fi
  local pid=$!
  await_listener storescp "$pid" "$scp_port"
  local t; t=$(send "$scp_port" "$1" "$2")
  local peak; peak=$(peak_kb "$pid")
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  echo "$t $(find "$dir" -type f | wc -l) $peak"
}

printf '%-6s %-8s %-13s %7s %11s %8s %8s %8s  %s\n' set senders receiver stored instances/s MB/s peak-MB ratio "ratio range"
for config in "small 1" "small 4" "small 8" "large 1" "large 4"; do
  read -r name parallel <<<"$config"
  folder="$set_dir/$name"
  count=$(ls "$folder" | wc -l)
  mb=$(du -sm "$folder" | cut -f1)
  scp_name="storescp"; [ "$parallel" -eq 1 ] && scp_name="storescp +xa" || scp_name="storescp fork"
  : >"$work/c" ; : >"$work/s"; : >"$work/r"
  for ((r = 0; r < runs; r++)); do
    # taking turns, and starting with the other receiver every second run
    if ((r % 2 == 0)); then c=$(run_corvane "$parallel" "$folder"); s=$(run_storescp "$parallel" "$folder")
    else s=$(run_storescp "$parallel" "$folder"); c=$(run_corvane "$parallel" "$folder")
    fi
    echo "$c" >>"$work/c"; echo "$s" >>"$work/s"
    echo "$(echo "$s" | cut -d' ' -f1) / $(echo "$c" | cut -d' ' -f1)" | bc -l >>"$work/r"
  done
  for who in c s; do
    t=$(cut -d' ' -f1 "$work/$who" | median)
    stored=$(cut -d' ' -f2 "$work/$who" | sort -n | head -1)  # the fewest any run stored
    peak=$(cut -d' ' -f3 "$work/$who" | sort -n | tail -1)
    label=corvane; [ "$who" = s ] && label="$scp_name"
    line=$(printf '%-6s %-8s %-13s %7s %11.0f %8.1f %8.1f' "$name" "$parallel" "$label" "$stored/$count" \
      "$(echo "$count / $t" | bc -l)" "$(echo "$mb / $t" | bc -l)" "$(echo "$peak / 1024" | bc -l)")
    if [ "$who" = s ]; then
      printf '%s %8.2f  [%.2f..%.2f]\n' "$line" "$(median <"$work/r")" "$(sort -g "$work/r" | head -1)" "$(sort -g "$work/r" | tail -1)"
    else
      echo "$line"
    fi
  done
done
