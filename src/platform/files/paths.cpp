// Resolving Windows-shaped Shift-JIS paths to POSIX paths.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/files/path_model.h"
#include "platform/kernel/kernel_objects.h"
#include "platform/kernel/text_convert.h"

namespace morvel::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits Shift-JIS text at separators; a lead byte takes its trail byte with
// it, so a 0x5C trail byte never splits a name.
std::vector<std::string_view> SplitComponents(std::string_view text) {
    // Leading, trailing and repeated separators produce no empty components: "\a\\b\" gives "a"
    // and "b". A lead byte that is the last byte is taken alone.
    std::vector<std::string_view> components;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            if (i > start) components.push_back(text.substr(start, i - start));
            start = ++i;
        } else {
            i += IsShiftJisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        }
    }
    if (i > start) components.push_back(text.substr(start, i - start));
    return components;
}

// Applies the same rule with '/': "/usr//lib/" gives "usr" and "lib", and "/" gives nothing.
std::vector<std::string> SplitPosix(std::string_view posix) {
    std::vector<std::string> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= posix.size(); ++i) {
        if (i == posix.size() || posix[i] == '/') {
            if (i > start) components.emplace_back(posix.substr(start, i - start));
            start = i + 1;
        }
    }
    return components;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    // stat follows links, so a link to a directory counts as a directory.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a link counts as present even when its target is missing.
    return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` equal to `name` ignoring case; where several
// differ only in case, the first in byte order, so the choice is stable.
std::optional<std::string> FindIgnoringCase(const std::string& directory, std::string_view name) {
    std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(directory.c_str()), closedir);
    // Returns nothing when the directory cannot be opened or when no entry matches.
    if (!stream) return std::nullopt;
    const std::u32string wanted = FoldNameCase(name);
    std::optional<std::string> best;
    while (const dirent* entry = readdir(stream.get())) {
        std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (FoldNameCase(candidate) != wanted) continue;
        if (!best || candidate < *best) best = std::string(candidate);
    }
    return best;
}

std::string Join(const std::string& directory, const std::string& name) {
    // Avoids a doubled slash after the root.
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// Lower-cases by a fixed offset within each block. 0xD7 and 0x3A2 are skipped because they are not
// capital letters. Example: 0x414 becomes 0x434, and 0x401 becomes 0x451.
char32_t FoldCodePoint(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;     // Latin-1
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width
    return c;
}

}  // namespace

std::u32string FoldNameCase(std::string_view utf8) {
    std::u32string folded;
    folded.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        // Decodes UTF-8 by hand. For "É" (C3 89), extra is 1 and c starts as 0xC3 & 0x1F = 0x03.
        // The continuation byte then gives (0x03 << 6) | 0x09 = 0xC9, which folds to 0xE9.
        int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        char32_t c = extra == 0 ? byte : byte & (0x3F >> extra);
        // A continuation byte without a lead, or a sequence cut off by the end of the text, is
        // invalid.
        bool valid = byte < 0x80 || (byte >= 0xC0 && i + extra < utf8.size());
        for (int k = 1; valid && k <= extra; ++k) {
            auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            // Keep stray bytes distinct from every real character.
            folded.push_back(0x110000 + byte);
            // Only the lead byte is consumed; the bytes after it are decoded afresh.
            ++i;
            continue;
        }
        folded.push_back(FoldCodePoint(c));
        i += 1 + extra;
    }
    return folded;
}

std::size_t LastPathSeparator(std::string_view cp932) {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < cp932.size(); ++i) {
        const auto byte = static_cast<unsigned char>(cp932[i]);
        if (IsSeparator(cp932[i])) last = i;
        // Skipping the byte after a lead byte keeps a 0x5C trail byte from counting as a
        // separator.
        if (IsShiftJisLeadByte(byte)) ++i;
    }
    return last;
}

std::string CurrentPosixDirectory() {
    // getcwd with a null buffer allocates one of the right size, which std::free releases.
    std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
    if (!cwd) {
        FailWithErrno();
        return {};
    }
    return cwd.get();
}

std::optional<ResolvedPath> ResolveWindowsPath(const char* path) {
    if (path == nullptr || *path == '\0') {
        FailWith(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    std::string_view text = path;
    bool absolute = false;
    // An ASCII byte followed by ':' is a drive prefix. Only Z, in either case, is accepted.
    if (text.size() >= 2 && text[1] == ':' && static_cast<unsigned char>(text[0]) < 0x80) {
        if (text[0] != 'Z' && text[0] != 'z') {
            FailWith(ERROR_PATH_NOT_FOUND);
            return std::nullopt;
        }
        text.remove_prefix(2);
        // "Z:name" is relative to the current directory, which is on Z:.
        absolute = !text.empty() && IsSeparator(text[0]);
    } else if (IsSeparator(text[0])) {
        // Two leading separators start a network path.
        if (text.size() >= 2 && IsSeparator(text[1])) {
            FailWith(ERROR_BAD_NETPATH);  // no network shares here
            return std::nullopt;
        }
        absolute = true;
    }

    // Lexical normalisation, as Windows does it: ".." removes
    // the name before it whatever that name is, and stops at the root.
    std::vector<std::string> names;
    if (!absolute) {
        const std::string current = CurrentPosixDirectory();
        if (current.empty()) return std::nullopt;
        // Relative paths start from the working directory's names, so ".." can climb out of it.
        // Example: with the working directory "/home/u", "..\Data\a.txt" gives home, Data, a.txt,
        // and known is 1.
        names = SplitPosix(current);
    }
    // The working directory's own names are real and need no lookup.
    std::size_t known = names.size();
    for (std::string_view component : SplitComponents(text)) {
        if (component == ".") continue;
        if (component == "..") {
            // ".." at the root is dropped. When it removes one of the working directory's names,
            // known shrinks to match.
            if (!names.empty()) names.pop_back();
            if (known > names.size()) known = names.size();
            continue;
        }
        std::optional<std::string> name = Cp932ToUtf8Exact(component);
        // A name that does not convert exactly, or that contains a NUL, is rejected.
        if (!name || name->find('\0') != std::string::npos) {
            FailWith(ERROR_INVALID_NAME);
            return std::nullopt;
        }
        names.push_back(std::move(*name));
    }

    ResolvedPath resolved{"/", true, true};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        if (i < known) {
            resolved.posix = Join(resolved.posix, names[i]);
            continue;
        }
        // Each name is tried exactly first, then ignoring case. A name found either way is
        // replaced by its real spelling.
        if (resolved.exists) {
            std::string exact = Join(resolved.posix, names[i]);
            if (Exists(exact)) {
                resolved.posix = std::move(exact);
                continue;
            }
            if (std::optional<std::string> found = FindIgnoringCase(resolved.posix, names[i])) {
                resolved.posix = Join(resolved.posix, *found);
                continue;
            }
            // parentExists stays true only when the first missing name is the last one and the
            // path holding it is a directory. For "/a/b/c" with b missing, it becomes false.
            resolved.parentExists = last && IsDirectory(resolved.posix);
            resolved.exists = false;
        } else {
            // After the first missing name, the remaining names are appended exactly as given.
            resolved.parentExists = false;
        }
        resolved.posix = Join(resolved.posix, names[i]);
    }
    return resolved;
}

std::string PosixToWindowsPath(std::string_view posixUtf8) {
    std::string windows = "Z:";
    for (const std::string& name : SplitPosix(posixUtf8)) {
        windows += '\\';
        windows += Utf8NameToCp932(name);
    }
    // The root "/" yields "Z:\".
    if (windows.size() == 2) windows += '\\';
    return windows;
}

}  // namespace morvel::platform
