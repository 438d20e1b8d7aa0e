#!/usr/bin/env bash
# A project of its own that adds the engine as the README shows, from a
# checkout outside its source tree (add_subdirectory with a binary folder):
# it configures, its cache keeps CMake's default flags (the engine's choices
# of debug information are made only when it is the top-level project), its
# program compiles its literals as Shift-JIS and a target can opt out.
# Configures only; builds nothing. Usage: bash consumer_project.test.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

program() {  # program DIR CMAKE-LINES: a project with one program, configured
  mkdir -p "$1"
  echo 'int main() { return 0; }' >"$1/main.cpp"
  printf 'cmake_minimum_required(VERSION 3.22)\nproject(Consumer C CXX)\nadd_executable(my_program main.cpp)\n%s\n' \
    "$2" >"$1/CMakeLists.txt"
  cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >"$1/configure.log" 2>&1 || { cat "$1/configure.log"; fail "$1 did not configure"; }
}
cached() { sed -nE "s/^$2:[A-Z]+=(.*)/\\1/p" "$1/build/CMakeCache.txt"; }
flags_of() {  # flags_of DIR SOURCE: the compile command of one source file
  python3 -c 'import json,sys; print(next(e["command"] for e in json.load(open(sys.argv[1])) if e["file"].endswith(sys.argv[2])))' \
    "$1/build/compile_commands.json" "$2"
}

# CMake's own defaults, from a project without the engine.
program "$work/bare" ""
# The README's form, the engine's checkout outside the project's tree.
echo 'int main() { return 0; }' >"$work/utf8.cpp"
program "$work/consumer" "add_subdirectory($source_dir morvel)
target_link_libraries(my_program PRIVATE morvel)
add_executable(utf8_program $work/utf8.cpp)
target_link_libraries(utf8_program PRIVATE morvel)
set_target_properties(utf8_program PROPERTIES MORVEL_UTF8_LITERALS ON)"

for lang in C CXX; do
  for type in RELWITHDEBINFO DEBUG; do
    want=$(cached "$work/bare" "CMAKE_${lang}_FLAGS_$type")
    got=$(cached "$work/consumer" "CMAKE_${lang}_FLAGS_$type")
    [ "$got" = "$want" ] || fail "CMAKE_${lang}_FLAGS_$type is '$got' in the consumer's cache, CMake's default is '$want'"
  done
done
for option in TESTS BENCH GAME; do
  [ "$(cached "$work/consumer" "MORVEL_$option")" = OFF ] || fail "MORVEL_$option is on in a consumer"
done
# GCC alone has the charset flag.
if grep -q 'CXX compiler identification is GNU' "$work/consumer/configure.log"; then
  flags_of "$work/consumer" main.cpp | grep -q -- '-fexec-charset=CP932' ||
    fail "a program linking morvel does not compile its literals as CP932"
  if flags_of "$work/consumer" utf8.cpp | grep -q -- '-fexec-charset=CP932'; then
    fail "MORVEL_UTF8_LITERALS does not keep a target's literals in UTF-8"
  fi
fi
echo "ok: the consumer's flags are CMake's defaults; literals CP932 unless opted out"
