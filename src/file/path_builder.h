// Bounded assembly of canonical paths, shared by the plain set's
// canonicalisation and the archive set's upper-case full paths.
#pragma once

#include <cstring>

#include "platform/kernel/win32.h"  // MAX_PATH
#include "system/services/text.h"

struct PathBuilder {
    char* out;
    int capacity;  // bytes of `out`, terminator included
    int length = 0;
    bool overflow = false;

    PathBuilder(char* buffer, int bytes) : out(buffer), capacity(bytes) { out[0] = 0; }

    void Append(const char* text, int n) {
        if (length + n >= capacity) {
            overflow = true;
            return;
        }
        std::memcpy(out + length, text, static_cast<std::size_t>(n));
        length += n;
        out[length] = 0;
    }

    // ".." removes the last component, unless the drive's colon comes first.
    void CutLastComponent() {
        int lastSeparator = -1, lastColon = -1;
        for (int i = 0; i < length; ++i) {
            auto b = static_cast<unsigned char>(out[i]);
            if (IsShiftJisLeadByte(b) && i + 1 < length) {
                ++i;
                continue;
            }
            if (b == '\\' || b == '/') lastSeparator = i;
            if (b == ':') lastColon = i;
        }
        if (lastSeparator < 0 || lastColon > lastSeparator) return;
        length = lastSeparator;
        out[length] = 0;
    }
};

// Appends the components of `p` ('\' or '/' between them): "." adds
// nothing, ".." cuts the last component, any other is appended after a
// backslash; the last component is appended as it stands, even "." or "..".
// An empty component fails when `emptyIsError`, else is skipped. With
// `upper`, a-z outside Shift-JIS pairs become A-Z. Answers false on failure.
inline bool AppendPathComponents(PathBuilder& o, const char* p, bool emptyIsError, bool upper) {
    char component[MAX_PATH];
    for (;;) {
        int n = 0;
        while (*p && *p != '\\' && *p != '/') {
            int width = IsShiftJisLeadByte(static_cast<unsigned char>(*p)) && p[1] ? 2 : 1;
            for (int i = 0; i < width; ++i, ++p) {
                char c = *p;
                if (upper && width == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                if (n < static_cast<int>(sizeof component)) component[n] = c;
                ++n;
            }
        }
        if (n >= static_cast<int>(sizeof component)) return false;
        if (!*p) {
            if (n > 0) {
                o.Append("\\", 1);
                o.Append(component, n);
            }
            return !o.overflow;
        }
        ++p;  // the separator
        if (n == 0) {
            if (emptyIsError) return false;
            continue;
        }
        if (n == 1 && component[0] == '.') continue;
        if (n == 2 && component[0] == '.' && component[1] == '.') {
            o.CutLastComponent();
            continue;
        }
        o.Append("\\", 1);
        o.Append(component, n);
    }
}
