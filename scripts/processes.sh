# Process checks shared by the scripts, sourced by them.

# Answers 0 while process PID runs. An ended process stays a zombie until its parent reaps it (for a
# server started apart, init, which may take seconds): that counts as ended.
process_running() {
  local state
  state="$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" || true
  [ -n "$state" ] && [ "$state" != Z ]
}
