# shellcheck shell=bash
# Process checks shared by the scripts, sourced by them.

# Answers 0 while process PID runs. An ended process stays a zombie until its parent reaps it (for a
# server started apart, init, which may take seconds): that counts as ended.
process_running() {
  local state
  state="$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" || true
  [ -n "$state" ] && [ "$state" != Z ]
}

# Answers 0 when this shell was started with SIGINT ignored, as a shell without job control starts
# its background jobs.
interrupt_ignored() {
  local mask
  mask="$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)"
  [ -n "$mask" ] && (( 0x$mask & 2 ))
}
