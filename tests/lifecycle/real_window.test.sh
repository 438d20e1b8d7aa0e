#!/usr/bin/env bash
# The engine's window on a real X server (Xvfb): the "Morvel" window of class
# "M572046V" with a 640 x 480 client area; a second instance is refused and
# leaves the first one's log alone; a close request ends the program with the
# close lines in its log.  Usage: bash real_window.test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
game=$build/game/morvel_game
[ -x "$game" ] || { echo "no $game"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O1 -o "$work/x11_probe" "$here/x11_probe.c" -lX11

cat > "$work/scenario.sh" <<'SCENARIO'
set -euo pipefail
work=$1; game=$2; here=$3
probe=$work/x11_probe
source "$here/x11_game.sh"
x11_game_environment "$work"
mkdir -p "$work/first" "$work/second"
fail() {
  echo "FAIL: $*"
  [ -s "$work/second.err" ] && { echo "the second instance said:"; head -n 40 "$work/second.err"; }
  kill "${watchdog:-}" 2>/dev/null || true
  x11_game_report "$first" "$work/first.out" "$work/first/Log.txt"
  exit 1
}

(cd "$work/first" && exec "$game") >"$work/first.out" 2>&1 &
first=$!
# Nothing below waits on a clock: the watchdog ends every wait on a game
# that hangs.
x11_game_watchdog "$first" 120

# Start-up is far enough once the log has its character-buffer line: tail
# follows the log as the game writes it (inotify, no polling) and ends with
# the game; grep stops at the first match.
ready=$(printf '文字コードバッファの初期化' | iconv -f UTF-8 -t CP932)
exec 3< <(tail -n +1 -F --pid="$first" "$work/first/Log.txt" 2>/dev/null)
follower=$!
LC_ALL=C grep -a -q -F -m1 "$ready" <&3 || fail "start-up never reached the character buffer"
kill "$follower" 2>/dev/null || true
exec 3<&-
size=$("$probe" size Morvel) || fail "no window titled Morvel"
[ "$size" = "640x480" ] || fail "client area is $size"
[ -e "$work/locks/morvel-$(id -u)-M572046V.lock" ] || fail "no instance lock for class M572046V"

# A second instance is refused, with the engine's message and then the
# game's own line in English, and writes no log of its own.
cp "$work/first/Log.txt" "$work/log.before"
set +e
(cd "$work/second" && "$game") >"$work/second.out" 2>"$work/second.err"
status=$?
set -e
[ "$status" -eq 255 ] || fail "second instance exited with $status"
{ [ "$(wc -l <"$work/second.err")" -eq 2 ] &&
  [ "$(head -n 1 "$work/second.err")" = '二重起動されています、ソフトを終了します' ] &&
  tail -n 1 "$work/second.err" | grep -q '^morvel_game: the engine did not start\. .*MORVEL_LOCK_DIR'; } ||
  fail "second instance said: $(cat "$work/second.err")"
# The first instance goes on loading and logging, so its log may grow; what
# the second must not do is rewrite or cut it.
before=$(stat -c %s "$work/log.before")
cmp -s -n "$before" "$work/log.before" "$work/first/Log.txt" || fail "the first instance's log was rewritten"
[ ! -e "$work/second/Log.txt" ] || fail "the second instance wrote a log"
kill -0 "$first" || fail "the first instance ended"

x11_game_close_cleanly "$probe" "$first" "$work/first/Log.txt"
echo "real window: ok"
SCENARIO

# -noreset: a client that comes and goes must not reset the X server under
# a program that is still connecting (see tests/game/real_game.test.sh).
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$work/scenario.sh" "$work" "$game" "$here"
