// src/platform/files/: files and folders as the engine's file access calls
// them (CreateFileA and the calls on file handles, share modes, deleting,
// directory enumeration, the current directory, temporary files and file
// times), on POSIX files, with Windows-shaped Shift-JIS paths resolved to POSIX
// ones here. Share modes are kept inside the process only, and all I/O is
// synchronous (overlapped I/O is accepted and ignored).
//
// The Windows-shaped view of the file system: "Z:" is the root, '\' and '/'
// both separate, names are Shift-JIS, and a component missing under its exact
// name is found ignoring case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvel::platform {

struct ResolvedPath {
    std::string posix;  // absolute, UTF-8, real names where they exist
    bool exists;        // every component was found
    bool parentExists;  // the directory that holds the last component exists
};

// Nothing, with the last error set, when the text cannot name a file here
// (another drive, a network path, a character that does not convert).
std::optional<ResolvedPath> ResolveWindowsPath(const char* path);

// "Z:\dir\name" in Shift-JIS for an absolute POSIX path in UTF-8 (characters
// without a Shift-JIS form become '?').
std::string PosixToWindowsPath(std::string_view posixUtf8);

// A file name folded for comparison ignoring case: ASCII, Latin-1, Greek,
// Cyrillic and full-width Latin letters, the letters Shift-JIS can carry.
std::u32string FoldNameCase(std::string_view utf8);

// Position of the last '\' or '/' in Shift-JIS text that is not the trail
// byte of a two-byte character, or npos.
std::size_t LastPathSeparator(std::string_view cp932);

// The POSIX working directory, or "" with the last error set when it cannot
// be read (it was removed): relative names then name nothing.
std::string CurrentPosixDirectory();

}  // namespace morvel::platform
