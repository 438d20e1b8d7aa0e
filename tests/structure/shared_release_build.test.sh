#!/usr/bin/env bash
# The README's two commands share build/release: scripts/run and then
# scripts/test (or the other way round) must configure it alike, or the
# second rebuilds everything. Both scripts run here from a copy of scripts/
# with cmake and ctest replaced by recorders (set-up, the format check and
# the game are stubs), and the arguments each configured build/release with
# must be the same. Usage: bash shared_release_build.test.sh BUILD_DIR
source "$(dirname "$0")/script_sandbox.sh"
cp "$source_dir/scripts/run" "$source_dir/scripts/test" "$source_dir/scripts/builds.sh" "$work/tree/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/tree/scripts/setup"
cp "$work/tree/scripts/setup" "$work/tree/scripts/format"
cp "$work/tree/scripts/setup" "$work/tree/build/release/game/morvel_game"
chmod +x "$work/tree/build/release/game/morvel_game"
# cmake records each configure (-S ...) with the script that ran it; ctest
# does nothing.
cat >"$work/bin/cmake" <<'RECORDER'
#!/usr/bin/env bash
[ "$1" = -S ] && echo "$*" >>"$RECORD"
exit 0
RECORDER
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/ctest"
chmod +x "$work/bin/cmake" "$work/bin/ctest"

configured() {  # configured SCRIPT: how SCRIPT configures build/release
  RECORD=$work/$1.log PATH="$work/bin:$PATH" SDL_VIDEODRIVER=offscreen \
    bash "$work/tree/scripts/$1" >"$work/$1.out" 2>&1 || true
  grep -E -- '-B build/release( |$)' "$work/$1.log" || fail "scripts/$1 did not configure build/release"
}
run=$(configured run)
test=$(configured test)
[ "$run" = "$test" ] || fail "build/release is configured differently:
  scripts/run:  $run
  scripts/test: $test"
echo "ok: both configure build/release with: $run"
