#!/usr/bin/env bash
# On a fresh machine without a display, scripts/run must still set up (that
# installs xvfb, which its message names) and build the game before it
# stops, so that the command it names exists and has nothing left to build.
# It runs here from a copy of scripts/ with the real set-up script, while
# apt-get, dpkg-query (nothing installed), sudo and cmake are recorders on
# PATH and the game is a stub. Usage: bash run_without_display.test.sh BUILD_DIR
source "$(dirname "$0")/script_sandbox.sh"
cp "$source_dir/scripts/run" "$source_dir/scripts/setup" "$source_dir/scripts/builds.sh" "$work/tree/scripts/"
# Every recorder writes its name and arguments, in the order called.
cat >"$work/bin/record" <<'RECORDER'
#!/usr/bin/env bash
echo "$(basename "$0") $*" >>"$RECORD"
case $(basename "$0") in
  dpkg-query) exit 1 ;;  # as for a package that is not installed
  sudo) exec "$@" ;;
esac
exit 0
RECORDER
chmod +x "$work/bin/record"
for name in apt-get dpkg-query sudo cmake; do ln -s record "$work/bin/$name"; done
ln -s ../../../../bin/record "$work/tree/build/release/game/morvel_game"

status=0
RECORD=$work/record.log PATH="$work/bin:$PATH" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  bash "$work/tree/scripts/run" >"$work/out" 2>&1 || status=$?
said=$(cat "$work/out")
record=$(cat "$work/record.log" 2>/dev/null || true)
[ "$status" -ne 0 ] || fail "scripts/run exited 0 without a display: $said"
grep -q 'xvfb-run -a scripts/run' <<<"$said" || fail "its message does not name xvfb-run: $said"
install=$(grep -n -E '^apt-get install .* xvfb( |$)' <<<"$record" | cut -d: -f1 | head -1)
[ -n "$install" ] || fail "apt-get was not asked to install xvfb; called: $record"
built=$(grep -n -E '^cmake --build build/release ' <<<"$record" | cut -d: -f1 | head -1)
[ -n "$built" ] || fail "the game was not built; called: $record"
[ "$install" -lt "$built" ] || fail "it built before setting up: $record"
! grep -q '^morvel_game' <<<"$record" || fail "the game was started without a display"
echo "ok: set up (xvfb installed), built, then stopped with:"
tail -n 4 "$work/out"
