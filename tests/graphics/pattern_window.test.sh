#!/usr/bin/env bash
# The engine's window on a real X server (Xvfb), seen from outside: in window
# mode the back screen is filled with the test picture through the drawing
# state and presented; a screenshot of the window (ImageMagick's import) must
# equal the picture pixel for pixel, at window scale 1 and 2. The reference
# picture is written by a small program of its own, not by the engine.
# Usage: bash pattern_window.test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tests=$build/test_graphics
[ -x "$tests" ] || { echo "no $tests"; exit 1; }
command -v import >/dev/null && command -v compare >/dev/null || { echo "ImageMagick is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O1 -o "$work/x11_probe" "$here/../lifecycle/x11_probe.c" -lX11
cc -O1 -o "$work/pattern_ppm" "$here/pattern_ppm.c"

cat > "$work/scenario.sh" <<'SCENARIO'
set -euo pipefail
work=$1; tests=$2; scale=$3
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy MORVEL_LOCK_DIR=$work/locks-$scale
echo "leak:libdbus-1.so" >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
mkdir -p "$work/locks-$scale" "$work/run-$scale"
ready=$work/ready-$scale
fail() { echo "FAIL (scale $scale): $*"; cat "$work/out-$scale" 2>/dev/null | tail -20; kill "$pid" 2>/dev/null || true; exit 1; }
(cd "$work/run-$scale" && MORVEL_PATTERN_WINDOW=$ready MORVEL_PATTERN_SCALE=$scale \
  exec "$tests" --gtest_filter=PatternWindow.*) >"$work/out-$scale" 2>&1 &
pid=$!
for _ in $(seq 1 200); do [ -e "$ready" ] && break; sleep 0.1; done
[ -e "$ready" ] || fail "the picture was never shown"
window=$("$work/x11_probe" id Morvel) || fail "no window titled Morvel"
size=$("$work/x11_probe" size Morvel)
[ "$size" = "$((640 * scale))x$((480 * scale))" ] || fail "client area is $size"
import -window "$window" "$work/shot-$scale.png"
"$work/pattern_ppm" "$scale" >"$work/expected-$scale.ppm"
differing=$(compare -metric AE "$work/expected-$scale.ppm" "$work/shot-$scale.png" null: 2>&1 || true)
if [ -n "${MORVEL_KEEP_SCREENSHOTS:-}" ]; then cp "$work/shot-$scale.png" "$MORVEL_KEEP_SCREENSHOTS/"; fi
[ "$differing" = "0" ] || fail "$differing pixels differ from the test picture"
"$work/x11_probe" close Morvel || fail "cannot ask the window to close"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the window did not close"
wait "$pid" || fail "the program exited with $?"
echo "pattern window at scale $scale: ok"
SCENARIO

for scale in 1 2; do
  # -noreset: a client that comes and goes must not reset the X server under
  # a program that is still connecting (see tests/game/real_game.test.sh).
  xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" bash "$work/scenario.sh" "$work" "$tests" "$scale"
done
