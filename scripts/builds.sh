# Sourced by scripts/run and scripts/test: how each configures a build
# directory. The release build is shared by both, so it is configured alike
# in both (warnings are errors, as in CI): run one after the other and the
# second builds only what changed.
configure_flags=(-G Ninja -DMORVEL_WERROR=ON)
release_dir=build/release
release_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

configure() {  # configure DIR cmake-args...: quiet unless it fails
  local dir=$1 log
  shift
  log=$(mktemp)
  if cmake -S . -B "$dir" "${configure_flags[@]}" "$@" >"$log" 2>&1; then
    rm -f "$log"
    return 0
  fi
  cat "$log"
  rm -f "$log"
  return 1
}
