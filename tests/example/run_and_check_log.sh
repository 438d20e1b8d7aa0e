#!/usr/bin/env bash
# Runs an example program in the current directory, then fails when it did or
# when its Log.txt reports a failed step ("...失敗しました"): a text literal
# that reached the engine in the wrong encoding shows only there.
set -uo pipefail
rm -f Log.txt
"$@"
status=$?
if [ ! -f Log.txt ]; then
  echo "no Log.txt was written"
  exit 1
fi
failures=$(iconv -f CP932 -t UTF-8 Log.txt | grep -F '失敗しました')
if [ -n "$failures" ]; then
  echo "Log.txt reports failures:"
  echo "$failures"
  exit 1
fi
exit "$status"
