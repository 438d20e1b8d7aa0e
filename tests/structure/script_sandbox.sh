# Sourced by the scripted tests of scripts/: a throw-away tree in $work
# (scripts are copied to $work/tree/scripts, the game's folder is
# $work/tree/build/release/game, stand-in commands go to $work/bin), removed
# on exit, and fail to end the test with a reason.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$work/tree/scripts" "$work/bin" "$work/tree/build/release/game"
