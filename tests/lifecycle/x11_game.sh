# Shared by the scripted tests that run the game binary on an X server:
# sourced inside the scenario that xvfb-run starts.

# The environment of a game under test: the X11 video driver, no sound
# card, instance locks in the test's own directory, and the sanitizers
# told about what is not the engine's.
x11_game_environment() {
  local work=$1
  export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy MORVEL_LOCK_DIR=$work/locks
  mkdir -p "$work/locks"
  # The desktop bus library that SDL's X11 driver loads keeps blocks until
  # the process ends; under the sanitizers that is not the engine's leak.
  echo "leak:libdbus-1.so" >"$work/lsan.supp"
  export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
}

# A watchdog that ends process $1 after $2 seconds, so a game that hangs
# fails the test instead of stalling it (and ends every wait on it). Sets
# $watchdog; kill it once the game has ended.
x11_game_watchdog() {
  local target=$1 seconds=$2
  (
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$seconds" &
    sleeper=$!
    wait "$sleeper" && kill "$target"
  ) >/dev/null 2>&1 &
  watchdog=$!
}

# Asks the game's window to close (WM_DELETE_WINDOW through the probe $1)
# and waits for process $2: it must end with exit code 0 and its log $3 must
# hold the close and shutdown lines. Calls fail (the scenario's) otherwise.
x11_game_close_cleanly() {
  local probe=$1 target=$2 logfile=$3 status=0 log line
  "$probe" close Morvel || fail "cannot ask the window to close"
  wait "$target" || status=$?
  kill "$watchdog" 2>/dev/null || true
  [ "$status" -eq 0 ] || fail "the game exited with $status (143: it ignored the close request)"
  log=$(iconv -f CP932 -t UTF-8 "$logfile")
  for line in "ウインドウを閉じようとしています" "ウインドウが破棄されようとしています" \
              "ソフトを終了する準備が整いました" "ＣＯＭを終了... 完了" "Alloc memory dump"; do
    grep -qF "$line" <<<"$log" || fail "log lacks: $line"
  done
}
