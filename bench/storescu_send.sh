# send PORT PARALLEL FOLDER: stores every file of FOLDER with storescu over PARALLEL associations
# (one: a folder send; more: the files dealt out in turn) and prints the seconds it took.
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
