# Sourced by the benchmarks, which build what they need themselves, as the run command does.
# build_targets [-DOPTION=VALUE]... TARGET...: installs what is missing (scripts/install-deps.sh, the
# benchmarks' tools included), configures the build folder $build as scripts/test.sh does and builds
# only the TARGETs. The build talks on standard error: standard output is the benchmark's table.
build_targets() {
  local options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) targets=() argument
  for argument in "$@"; do
    case "$argument" in
      -D*) options+=("$argument") ;;
      *) targets+=("$argument") ;;
    esac
  done
  "$root/scripts/install-deps.sh" >&2
  cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
  cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}" >&2
}
