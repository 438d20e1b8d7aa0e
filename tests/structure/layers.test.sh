#!/usr/bin/env bash
# The engine's layering, checked on its sources (src/ and include/).
#
# 1. Outside src/platform/ no file includes an operating-system, SDL, POSIX,
#    FreeType, fontconfig or iconv header: an angle-bracket include must be a
#    standard C or C++ header, a compiler intrinsics header, or the header of
#    a library the engine calls directly (libpng, libjpeg, zlib, libogg,
#    libvorbis, libtheora). <chrono> stays in the platform layer too: GCC
#    cannot compile it under the engine's CP932 execution character set.
#    Tests, benchmarks, fuzz targets and tools are not the engine and are not
#    checked; the game, a program on the engine, may also use <filesystem>.
# 2. A folder includes only from its own layer and those below, lowest first:
#      0 platform
#      1 system/services
#      2 file
#      3 image
#      4 softrender
#      5 input, sound, network
#      6 graphics, font, movie
#      7 system/shell
#      8 game
#    (the same table is the awk function layer() below). A folder missing
#    from it fails the check until it is given a layer there.
# 3. The public header include/morvel.h declares every public operation, so
#    including it cannot show which layer a call reaches; the check looks at
#    the calls instead. Any engine folder but src/platform may include it for
#    its records and constants; a folder calls a public operation only when
#    the folder that defines it is in its own layer or below. The game
#    includes the public header and its own headers, nothing else of the
#    engine.
# 4. Each public operation is declared once, in include/morvel.h: no header
#    under src/ declares it again (a subsystem header includes morvel.h
#    instead).
# 5. The platform, graphics and software-renderer folders are split into
#    sub-folders (src/platform/ddraw, src/graphics/screen, ...); a sub-folder
#    is in its parent's layer, and every sub-folder must be one the check
#    knows (the list in subfolder() below), so a new room is given a place.
# 6. Private headers stay home: a header named *_internal.h or *_objects.h
#    is included only from its own folder's subsystem (src/platform/... for
#    the platform's, src/sound/ for the sound's), and the Direct3D
#    rasterizer's headers (src/platform/d3d/ other than d3d.h) only from
#    src/platform/d3d/.
#
# Usage: bash layers.test.sh [BUILD_DIR]   (the build directory is not used)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

# Includes that break rule 2 while they are being removed; each line is
# "including folder|included header", with the reason beside it. None today.
exceptions=()

# The operations the public header declares, and the folders that define one.
operations=$(grep -oE '^[A-Za-z_][A-Za-z0-9_ ]*[ *]([A-Z][A-Za-z0-9_]*)\(' include/morvel.h |
  sed -E 's/.*[ *]([A-Za-z0-9_]+)\($/\1/' | sort -u | paste -sd'|')
if [ -z "$operations" ]; then
  echo "layers: found no operation in include/morvel.h"
  exit 1
fi
redeclared=$(grep -rnE "^[A-Za-z_][A-Za-z0-9_ ]*[ *](${operations})\(" src --include='*.h' || true)

# "operation folder" for every definition of a public operation.
definitions=$(grep -rEo "^[A-Za-z_][A-Za-z0-9_ ]*[ *](${operations})\(.*[^;]$" src --include='*.cpp' |
  sed -E 's|^src/(.*)/[^/]*\.cpp:[A-Za-z_][A-Za-z0-9_ ]*[ *]([A-Za-z0-9_]+)\(.*|\2 \1|' | sort -u)

files=$(find src include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) | sort)

# One pass over every include line ("file:line:text"), after the lists of
# source files and of implementing folders.
{
  echo "$files" | sed 's/^/FILE /'
  echo "$definitions" | sed 's/^/DEFINES /'
  [ -z "$redeclared" ] || echo "$redeclared" | sed 's/^/REDECLARED /'
  for entry in ${exceptions[@]+"${exceptions[@]}"}; do echo "EXCEPTION $entry"; done
  grep -nE '^[[:space:]]*#[[:space:]]*include' $files
  # Every line of the engine outside the platform, for the calls of rule 3.
  grep -n '' $(echo "$files" | grep -v '^src/platform/') | sed 's/^/SOURCE /'
} | awk -v operations="$operations" '
function subfolder(folder) {
  return folder ~ /^platform\/(kernel|files|window|ddraw|d3d|dinput|dsound|acm|amstream|winsock)$/ ||
         folder ~ /^graphics\/(screen|graph|draw2d|d3d)$/ ||
         folder ~ /^softrender\/(kernels|draw|affine|triangle3d)$/
}
# The folder a sub-folder belongs to for the layers: its parent.
function top(folder) {
  if (folder ~ /^(platform|graphics|softrender)\//) sub(/\/.*/, "", folder)
  return folder
}
function layer(folder) {
  if (folder ~ /^(platform|graphics|softrender)\//) {
    if (!subfolder(folder)) return -1
    folder = top(folder)
  }
  if (folder == "platform") return 0
  if (folder == "system/services") return 1
  if (folder == "file") return 2
  if (folder == "image") return 3
  if (folder == "softrender") return 4
  if (folder == "input" || folder == "sound" || folder == "network") return 5
  if (folder == "graphics" || folder == "font" || folder == "movie") return 6
  if (folder == "system/shell") return 7
  if (folder == "game") return 8
  return -1
}
function dir(path) { sub(/\/[^\/]*$/, "", path); return path }
function fail(text) { print "layers: " text; failures++ }
BEGIN {
  split("algorithm any array atomic bit bitset charconv compare complex concepts condition_variable deque exception forward_list functional initializer_list iterator limits list map memory mutex new numbers numeric optional queue random ranges ratio set shared_mutex source_location span stack stdexcept string string_view system_error thread tuple type_traits typeinfo unordered_map unordered_set utility variant vector version", cxx, " ")
  split("cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cwchar cwctype assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h locale.h math.h setjmp.h signal.h stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h time.h wchar.h wctype.h", c, " ")
  split("mmintrin.h xmmintrin.h emmintrin.h pmmintrin.h tmmintrin.h smmintrin.h immintrin.h png.h jpeglib.h jerror.h zlib.h", other, " ")
  for (i in cxx) allowed[cxx[i]] = 1
  for (i in c) allowed[c[i]] = 1
  for (i in other) allowed[other[i]] = 1
  callPattern = "(^|[^A-Za-z0-9_])(" operations ")[ \t]*\\("
}
$1 == "FILE" { exists[$2] = 1; next }
$1 == "DEFINES" { definer[$2] = $3; next }
$1 == "REDECLARED" {
  line = substr($0, 12); colon = index(line, ":"); rest = substr(line, colon + 1); colon2 = index(rest, ":")
  fail(substr(line, 1, colon - 1) ":" substr(rest, 1, colon2 - 1) ": declares again a public operation of morvel.h")
  next
}
$1 == "SOURCE" {
  line = substr($0, 8)
  colon = index(line, ":"); file = substr(line, 1, colon - 1); rest = substr(line, colon + 1)
  colon = index(rest, ":"); number = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
  if (file == "include/morvel.h") next
  folder = dir(substr(file, 5)); own = layer(folder)
  if (own < 0 || folder == "game") next
  sub(/\/\/.*/, "", text)
  while (match(text, callPattern)) {
    name = substr(text, RSTART, RLENGTH); sub(/^[^A-Za-z_]/, "", name); sub(/[ \t]*\($/, "", name)
    text = substr(text, RSTART + RLENGTH)
    if (!(name in definer)) continue
    target = layer(definer[name])
    if (target > own) fail(file ":" number ": " folder " (layer " own ") calls " name ", which " definer[name] " (layer " target ") defines")
  }
  next
}
$1 == "EXCEPTION" { exception[$2] = 1; exceptionUsed[$2] = 0; next }
{
  colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
  colon = index(rest, ":"); number = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
  where = file ":" number
  folder = (file == "include/morvel.h") ? "include" : dir(substr(file, 5))
  own = layer(folder)
  if (folder != "include" && own < 0) {
    if (!(folder in reported)) fail(file ": folder " folder " has no layer in tests/structure/layers.test.sh")
    reported[folder] = 1
    next
  }
  if (match(text, /<[^>]+>/)) {
    header = substr(text, RSTART + 1, RLENGTH - 2)
    if (top(folder) == "platform") next
    # The game is a program on the public header, and may ask the standard
    # library where it was started.
    if (folder == "game" && header == "filesystem") next
    if (!(header in allowed) && header !~ /^(ogg|vorbis|theora)\/[^\/]+\.h$/)
      fail(where ": <" header "> belongs behind src/platform/")
    next
  }
  if (!match(text, /"[^"]+"/)) next
  header = substr(text, RSTART + 1, RLENGTH - 2)
  if (header == "morvel.h") {
    if (top(folder) == "platform") fail(where ": the platform layer never includes the public header")
    next
  }
  if (folder == "game" && index(header, "/") == 0 && (("src/game/" header) in exists)) next  # its own headers
  if (folder == "game" || folder == "include") { fail(where ": \"" header "\": only the public header is visible here"); next }
  if (!(("src/" header) in exists)) { fail(where ": \"" header "\" is not a file under src/ (engine includes are written from src/)"); next }
  target = layer(dir(header))
  if (target < 0) { fail(where ": folder " dir(header) " has no layer in tests/structure/layers.test.sh"); next }
  home = dir(header); sub(/\/.*/, "", home)
  if (header ~ /_(internal|objects)\.h$/ && index(folder "/", home "/") != 1)
    fail(where ": " folder " includes " header ", which is private to src/" home "/")
  if (header ~ /^platform\/d3d\// && header != "platform/d3d/d3d.h" && folder != "platform/d3d")
    fail(where ": " folder " includes " header ", which is private to the Direct3D rasterizer (src/platform/d3d/)")
  if (target > own) {
    key = folder "|" header
    if (key in exception) { exceptionUsed[key] = 1; next }
    fail(where ": " folder " (layer " own ") includes " header " from " dir(header) " (layer " target ")")
  }
}
END {
  for (key in exceptionUsed)
    if (!exceptionUsed[key]) fail("exception \"" key "\" is no longer needed: remove it")
  if (failures) { print "layers: " failures " problem(s)"; exit 1 }
  print "layers: ok"
}'
