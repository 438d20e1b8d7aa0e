// Canonical full paths and the movie opener's temporary file.
#include <cstring>

#include "file/path_builder.h"
#include "file/plain_file.h"
#include "system/services/log.h"

// Writes a full path for `path` into `out`, taken against `base`; a null `base` uses the current
// directory as FileAccessGetDirectory gives it, cut to MAX_PATH - 1 characters.
int CanonicalizePath(const char* path, char* out, const char* base) {
    char baseBuffer[MAX_PATH] = {};
    if (!base) {
        FileAccessGetDirectory(baseBuffer);
        baseBuffer[MAX_PATH - 1] = 0;
        base = baseBuffer;
    }
    PathBuilder o(out, MAX_PATH);
    // A null path yields the base itself, or -1 when the base does not fit.
    if (!path) {
        o.Append(base, static_cast<int>(std::strlen(base)));
        return o.overflow ? -1 : 0;
    }
    const char* p = path;
    // A path from the root takes only the drive of the base: for base "C:\games" and "\data" it
    // starts from "C:". A base shorter than two characters is taken whole.
    if (p[0] == '\\') {
        o.Append(base, base[0] && base[1] ? 2 : static_cast<int>(std::strlen(base)));
        p += 1;
    } else if (p[0] && p[1] == ':') {
        o.Append(p, 2);
        p += p[2] == '\\' ? 3 : 2;
    } else {
        // A trailing separator is dropped from the base, so "C:\a\" and "C:\a" both give "C:\a"
        // before the components.
        int n = static_cast<int>(std::strlen(base));
        if (n > 0 && (base[n - 1] == '\\' || base[n - 1] == '/')) --n;
        o.Append(base, n);
    }
    return AppendPathComponents(o, p, true, false) ? 0 : -1;
}

HANDLE CreateTempFileForWrite(char* pathOut, std::size_t pathSize) {
    char directory[MAX_PATH + 1] = {};
    // A length of 256 or more is refused, so the backslash written at `length` and the terminator
    // at `length + 1` stay within the buffer.
    DWORD length = GetTempPathA(256, directory);
    if (length == 0 || length >= 256) return nullptr;
    if (directory[length - 1] != '\\') {
        directory[length] = '\\';
        directory[length + 1] = 0;
    }
    char name[MAX_PATH] = {};
    // Passing 0 as the unique number makes GetTempFileNameA create the file. It is deleted below
    // so that CREATE_NEW can open it with no sharing, and that open fails if something else takes
    // the name in between.
    if (GetTempFileNameA(directory, "tmp", 0, name) == 0) return nullptr;
    char full[MAX_PATH];
    if (CanonicalizePath(name, full, nullptr) != 0) return nullptr;
    // A name cut to the caller's buffer would name another file: none is made.
    if (pathOut && std::strlen(full) >= pathSize) return nullptr;
    DeleteFileA(full);
    HANDLE h = CreateFileA(full, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (pathOut) FormatString(pathOut, pathSize, "%s", full);
    return h;
}
