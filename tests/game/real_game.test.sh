#!/usr/bin/env bash
# The game binary in a real window on an X server (Xvfb), started from a copy
# of its data directory with a fresh option.txt (window mode): the window
# shows the title picture, Z starts play and the window changes to the dim
# play screen, a close request ends the game with exit code 0 and the
# shutdown lines in its Log.txt. It runs twice: as started by default (the
# Direct3D device draws) and on a display without Direct3D (software
# rendering). Usage: bash real_game.test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
game=$build/game/morvel_game
[ -x "$game" ] || { echo "no $game"; exit 1; }
[ -d "$build/game/date" ] || { echo "no $build/game/date"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O1 -o "$work/x11_probe" "$here/../lifecycle/x11_probe.c" -lX11
mkdir -p "$work/run"
cp -r "$build/game/date" "$work/run/date"
rm -f "$work/run/date/save.dat"
printf 'fullscreen=0\nhyouji=0\n' >"$work/run/option.txt"

cat >"$work/scenario.sh" <<'SCENARIO'
set -euo pipefail
work=$1; game=$2; keep=$3; here=$4; mode=$5
probe=$work/x11_probe
source "$here/../lifecycle/x11_game.sh"
x11_game_environment "$work"
fail() {
  echo "FAIL: $*"
  kill "${watchdog:-}" 2>/dev/null || true
  x11_game_report "$pid" "$work/game.out" "$work/run/Log.txt"
  exit 1
}

(cd "$work/run" && exec "$game") >"$work/game.out" 2>&1 &
pid=$!
# Nothing below waits on a fixed count of tries while the game starts: the
# watchdog ends every wait on a game that hangs.
x11_game_watchdog "$pid" 120

# The window's picture (an outside screenshot): its mean brightness over the
# top band, and how many pixels of that band differ from the title picture's.
convert "$work/run/date/title.png" -crop 640x200+0+0 +repage "$work/title.band.png"
shot() { import -window "$id" "$work/$1.png" 2>/dev/null; }
mean() { convert "$work/$1.png[640x200+0+0]" -colorspace Gray -format '%[fx:int(mean*255)]' info:; }
off_title() { compare -metric AE -fuzz 3% "$work/$1.png[640x200+0+0]" "$work/title.band.png" null: 2>&1 || true; }
# Waits until the window's picture passes a test: at most a minute, however
# long each look takes on a loaded machine.
await() {
  local what=$1 test=$2 deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    shot now && $test now && return 0
    sleep 0.1
  done
  fail "the window never showed $what"
}
is_title() { [ "$(off_title "$1")" -lt 1280 ]; }
is_play() { [ "$(off_title "$1")" -gt 64000 ] && [ "$(mean "$1")" -lt 40 ]; }

# Start-up is over (the window made, the screen set up) once the log has its
# character-buffer line: tail follows the log as the game writes it and ends
# with the game; grep stops at the first match.
ready=$(printf '文字コードバッファの初期化' | iconv -f UTF-8 -t CP932)
exec 3< <(tail -n +1 -F --pid="$pid" "$work/run/Log.txt" 2>/dev/null)
follower=$!
if ! LC_ALL=C grep -a -q -F -m1 "$ready" <&3; then
  kill -0 "$pid" 2>/dev/null || fail "the game ended at start-up"
  fail "start-up never reached the character buffer"
fi
kill "$follower" 2>/dev/null || true
exec 3<&-
id=$("$probe" id Morvel) || fail "no window titled Morvel"
size=$("$probe" size Morvel)
[ "$size" = "640x480" ] || fail "client area is $size"

echo "window after ${SECONDS}s"
await "the title picture" is_title
echo "title after ${SECONDS}s"
cp "$work/now.png" "$work/title.shot.png"
[ "$(mean title.shot)" -gt 30 ] || fail "the title is dark"
# The log says which way the screen is drawn.
started=$(iconv -f CP932 -t UTF-8 "$work/run/Log.txt")
if [ "$mode" = hardware ]; then
  grep -q "Direct3D 関連の初期化は正常に終了しました" <<<"$started" || fail "the device did not start"
else
  grep -q "Direct3Dオブジェクトの作成に失敗しました" <<<"$started" || fail "Direct3D was not missing"
fi

# Z through the X server's keyboard to the focused window.
xdotool windowfocus "$id"
xdotool keydown z
await "the play screen" is_play
xdotool keyup z
echo "play after ${SECONDS}s"
cp "$work/now.png" "$work/play.shot.png"

x11_game_close_cleanly "$probe" "$pid" "$work/run/Log.txt"
# What the window showed stays beside the other tests' pictures.
mkdir -p "$keep" && cp "$work/title.shot.png" "$keep/window_${mode}_title.png" &&
  cp "$work/play.shot.png" "$keep/window_${mode}_play.png" && cp "$work/run/Log.txt" "$keep/window_${mode}_Log.txt"
echo "real game ($mode): ok"
SCENARIO

# The X server stays as it is when its last client leaves (-noreset): by
# default it resets then, and turns away a client connecting meanwhile, so a
# game still starting could find no display when a probe or a screenshot
# had just come and gone.
for mode in hardware software; do
  rm -f "$work/run/Log.txt" "$work/run/date/save.dat"
  direct3d=1
  [ "$mode" = software ] && direct3d=0
  if ! MORVEL_DIRECT3D=$direct3d xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1024x768x24 -noreset" \
    bash "$work/scenario.sh" "$work" "$game" "$build/testrun/game/pictures" "$here" "$mode"; then
    [ -s "$work/xvfb.log" ] && { echo "the X server said:"; tail -n 20 "$work/xvfb.log"; }
    exit 1
  fi
done
