// Shift-JIS (code page 932) <-> UTF-8 for the platform layer's boundaries:
// file names, window titles, font names and debugger output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/shift_jis.h"

namespace morvel::platform {

// Characters that do not convert become '?'.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
// For file names: as Utf8ToCp932, and the yen sign and the overline, which
// the converter folds onto the backslash and the tilde, become '?' too, so a
// name never gains a separator or passes for another name.
std::string Utf8NameToCp932(std::string_view utf8);

// Nothing when any character does not convert (used for file names, where a
// substituted character would name another file); the UTF-8 to Shift-JIS
// direction also refuses the yen sign and the overline, as above.
std::optional<std::string> Cp932ToUtf8Exact(std::string_view cp932);
std::optional<std::string> Utf8ToCp932Exact(std::string_view utf8);

}  // namespace morvel::platform
