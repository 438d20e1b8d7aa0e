#!/usr/bin/env bash
# The game-data generator, run again over a game folder (as every rebuild
# that touches it does), keeps what the player and the game wrote there:
# an edited option.txt, the save file and the record sheet. A fresh folder
# still gets the default option.txt. Usage: bash game_data_keeps_settings.test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
generator=$build/make_game_data
[ -x "$generator" ] || { echo "no $generator"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

"$generator" "$work/fresh" >/dev/null
[ "$(cat "$work/fresh/option.txt")" = "$(printf 'fullscreen=0\nhyouji=0')" ] ||
  fail "a fresh folder's option.txt is not the default: $(cat "$work/fresh/option.txt")"

# What the player chose and what the game wrote, then a rebuild.
printf 'fullscreen=1\r\nhyouji=1\r\n' >"$work/fresh/option.txt"
printf 'save' >"$work/fresh/date/save.dat"
printf 'record' >"$work/fresh/record.txt"
cp "$work/fresh/option.txt" "$work/option.expected"
"$generator" "$work/fresh" >/dev/null
cmp -s "$work/fresh/option.txt" "$work/option.expected" ||
  fail "the second run replaced option.txt: $(cat "$work/fresh/option.txt")"
[ "$(cat "$work/fresh/date/save.dat")" = save ] || fail "the second run touched date/save.dat"
[ "$(cat "$work/fresh/record.txt")" = record ] || fail "the second run touched record.txt"
[ -s "$work/fresh/date/title.png" ] || fail "the second run made no pictures"
echo "ok: option.txt, save.dat and record.txt kept; a fresh folder gets the default"
