# Sourced by the benchmarks that start receivers. Ports are chosen as the tests choose them: outside the
# range the kernel hands out for port 0 and for outgoing connections, so no other program is given one
# between the pick and the receiver's start, and claimed with a lock on the file the tests lock too, so a
# test run or another benchmark side by side leaves it alone.
#
# claim_port VAR: sets VAR to a port nothing is bound to, claimed until this shell ends.
# await_listener NAME PID PORT: waits until process PID itself listens on PORT; when it ends first or
#   never does, stops the benchmark with a line naming NAME. Only then is whoever answers there the
#   receiver being measured.

port_claims=/tmp/corvane-test-ports
port_next=$(($$ * 7919))

# The first and last port of the range outside the kernel's ephemeral ports.
unassigned_ports() {
  local low high
  read -r low high </proc/sys/net/ipv4/ip_local_port_range
  if [ "$low" -gt 21000 ]; then echo "20000 $((low - 1))"
  elif [ "$high" -lt 64535 ]; then echo "$((high + 1)) 65535"
  else echo "no port range outside the kernel's ephemeral ports" >&2; return 1
  fi
}

port_bound() {
  ! /usr/bin/python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}

# Its own names carry a prefix: VAR may be a local of the caller.
claim_port() {
  local claim_low claim_high claim_count claim_port claim_fd claim_tried
  read -r claim_low claim_high < <(unassigned_ports)
  [ -n "$claim_high" ] || exit 1
  claim_count=$((claim_high - claim_low + 1))
  mkdir -p "$port_claims"
  for ((claim_tried = 0; claim_tried < claim_count; claim_tried++)); do
    claim_port=$((claim_low + port_next++ % claim_count))
    exec {claim_fd}<>"$port_claims/$claim_port"
    if flock -n "$claim_fd" && ! port_bound "$claim_port"; then
      printf -v "$1" '%s' "$claim_port"
      return 0
    fi
    exec {claim_fd}>&-
  done
  echo "no free port between $claim_low and $claim_high" >&2
  exit 1
}

# Whether process $1 holds a listening TCP socket on port $2 (its own socket, in its own network).
listens() {
  local pid=$1 port inodes
  port=$(printf '%04X' "$2")
  inodes=" $(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l ' 2>/dev/null | tr -d 'socket:[]') "
  awk -v port="$port" -v inodes="$inodes" '
    FNR > 1 && $4 == "0A" && substr($2, length($2) - 3) == port && index(inodes, " " $10 " ") { found = 1 }
    END { exit !found }' "/proc/$pid/net/tcp" "/proc/$pid/net/tcp6" 2>/dev/null
}

await_listener() {
  local name=$1 pid=$2 port=$3 state
  for _ in $(seq 600); do
    listens "$pid" "$port" && return 0
    state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$pid/stat" 2>/dev/null || true)
    if [ -z "$state" ] || [ "$state" = Z ]; then
      echo "$name did not start: process $pid ended before it listened on port $port" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "$name did not start: process $pid does not listen on port $port after 60 s" >&2
  exit 1
}
