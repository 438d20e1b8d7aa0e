# Shared by the scripted tests that run the game binary on an X server:
# sourced inside the scenario that xvfb-run starts.

# The environment of a game under test: the X11 video driver, no sound
# card, instance locks in the test's own directory, and the sanitizers
# told about what is not the engine's.
x11_game_environment() {
  local work=$1
  x11_game_work=$work
  export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy MORVEL_LOCK_DIR=$work/locks
  mkdir -p "$work/locks"
  # The desktop bus library that SDL's X11 driver loads keeps blocks until
  # the process ends; under the sanitizers that is not the engine's leak.
  echo "leak:libdbus-1.so" >"$work/lsan.supp"
  export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  # The software GL that draws the window on a display without a graphics
  # card keeps worker threads (and a shader-cache thread) running until the
  # process ends; LeakSanitizer's exit check has been seen to crash while
  # stopping them. The window is small: one drawing thread does, no cache.
  export LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true
}

# A watchdog that ends process $1 after $2 seconds, so a game that hangs
# fails the test instead of stalling it (and ends every wait on it). Sets
# $watchdog; kill it once the game has ended. When it fires it leaves a mark
# for x11_game_report (the game may well exit with 0 on its request).
x11_game_watchdog() {
  local target=$1 seconds=$2 mark=$x11_game_work/watchdog.fired
  rm -f "$mark"
  (
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$seconds" &
    sleeper=$!
    wait "$sleeper" && echo "$seconds" >"$mark" && kill "$target"
  ) >/dev/null 2>&1 &
  watchdog=$!
}

# Prints how the game (process $1) ended and what it left: its exit status
# (with the signal that ended it), its output $2 (a sanitizer's report starts
# it, the last words end it) and the end of its Shift-JIS log $3, so that a
# failing run explains itself. A game still running is asked to end first,
# then ended by force if it does not.
x11_game_report() {
  local target=$1 output=$2 logfile=$3 status=${x11_game_status:-0} lines
  if [ -n "${x11_game_status:-}" ]; then
    :  # already waited for (x11_game_close_cleanly)
  elif kill -0 "$target" 2>/dev/null; then
    echo "the game was still running: ending it"
    kill "$target" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$target" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$target" 2>/dev/null || true
    wait "$target" 2>/dev/null || status=$?
  else
    wait "$target" 2>/dev/null || status=$?
  fi
  if [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
    echo "game exit status: $status (128 + signal $(kill -l $((status - 128))))"
  else
    echo "game exit status: $status"
  fi
  [ -e "$x11_game_work/watchdog.fired" ] &&
    echo "the watchdog had ended it after $(cat "$x11_game_work/watchdog.fired") s"
  echo "machine: $(uptime)"
  if [ -s "$output" ]; then
    lines=$(wc -l <"$output")
    echo "game output ($lines lines):"
    if [ "$lines" -le 150 ]; then
      cat "$output"
    else
      head -n 100 "$output"
      echo "... ($((lines - 150)) lines left out) ..."
      tail -n 50 "$output"
    fi
  else
    echo "game output: none"
  fi
  if [ -f "$logfile" ]; then
    echo "its Log.txt ends:"
    iconv -f CP932 -t UTF-8 "$logfile" 2>/dev/null | tail -n 30
  else
    echo "it wrote no Log.txt"
  fi
}

# Asks the game's window to close (WM_DELETE_WINDOW through the probe $1)
# and waits for process $2: it must end with exit code 0 and its log $3 must
# hold the close and shutdown lines. Calls fail (the scenario's) otherwise.
x11_game_close_cleanly() {
  local probe=$1 target=$2 logfile=$3 status=0 log line
  "$probe" close Morvel || fail "cannot ask the window to close"
  wait "$target" || status=$?
  x11_game_status=$status
  kill "$watchdog" 2>/dev/null || true
  [ "$status" -eq 0 ] || fail "the game did not end cleanly on the close request"
  log=$(iconv -f CP932 -t UTF-8 "$logfile")
  for line in "ウインドウを閉じようとしています" "ウインドウが破棄されようとしています" \
              "ソフトを終了する準備が整いました" "ＣＯＭを終了... 完了" "Alloc memory dump"; do
    grep -qF "$line" <<<"$log" || fail "log lacks: $line"
  done
}
