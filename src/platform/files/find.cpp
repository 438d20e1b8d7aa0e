// Directory enumeration with '*' and '?' patterns. The matching entries are
// collected when the enumeration starts, sorted as Windows file systems
// lists them ("." and ".." first, then by name ignoring case), so every run
// sees the same order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files/file_times.h"
#include "platform/files/path_model.h"
#include "platform/kernel/kernel_objects.h"
#include "platform/kernel/text_convert.h"

namespace morvel::platform {
namespace {

// Holds the entries that FindFirstFileA collected and sorted, and hands them out one at a time in
// that order. The list never changes after construction; only the cursor moves.
class FindObject final : public KernelObject {
public:
    explicit FindObject(std::vector<WIN32_FIND_DATAA> entries) : entries_(std::move(entries)) {}
    // Answers false to the base class's ClosedByCloseHandle. FindClose below removes these handles
    // with UnregisterHandle.
    bool ClosedByCloseHandle() const override { return false; }

    // Copies the next entry into data and advances the cursor. Once every entry has been handed
    // out it returns false and leaves data untouched. The lock keeps two threads calling on one
    // handle from both receiving the same entry.
    bool Next(WIN32_FIND_DATAA* data) {
        std::lock_guard lock(mutex_);
        if (next_ >= entries_.size()) return false;
        *data = entries_[next_++];
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<WIN32_FIND_DATAA> entries_;
    std::size_t next_ = 0;
};

// '*' matches any run of characters, '?' exactly one.
bool WildcardMatch(std::u32string_view pattern, std::u32string_view name) {
    // Greedy matching with one backtrack point: on a mismatch after a '*', the star takes one more
    // name character and matching resumes after it. Trace "a*c" against "abbc": 'a' matches and
    // the star is recorded at name position 1. 'c' then fails against each 'b', and each failure
    // retries one position further. Finally 'c' meets 'c' and p reaches the end of the pattern.
    // Both views hold code points, so '?' takes one whole character.
    std::size_t p = 0, n = 0, starPattern = std::u32string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::u32string_view::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // Stars left at the end of the pattern match the empty rest, so "ab*" matches "ab".
    return p == pattern.size();
}

// Windows' extra rules: "*.*" is everything, and a pattern
// ending in ".*" also matches the name without any extension.
bool NameMatches(std::u32string_view pattern, std::u32string_view name) {
    // Both arguments arrive folded. "*.*" holds no letters, so folding leaves it as written.
    if (pattern == U"*.*") return true;
    if (WildcardMatch(pattern, name)) return true;
    // Example: "readme.*" fails on "readme" directly. Because "readme" holds no '.', it is then
    // matched against "readme" and succeeds.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == U".*" &&
           name.find(U'.') == std::u32string_view::npos &&
           WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
}

// Cuts a Shift-JIS name to fit `capacity` bytes with its terminator.
void CopyName(const std::string& name, char* out, std::size_t capacity) {
    // Walks whole characters, two bytes after a lead byte, and stops before any character that
    // would leave no room for the terminator, so no half character is kept. With capacity 4, "ab"
    // followed by a two-byte character keeps only "ab".
    std::size_t length = 0;
    while (length < name.size()) {
        const std::size_t step = IsShiftJisLeadByte(static_cast<unsigned char>(name[length])) ? 2 : 1;
        if (length + step > capacity - 1) break;
        length += step;
    }
    std::memcpy(out, name.data(), length);
    out[length] = '\0';
}

bool Describe(const std::string& path, const std::string& name, WIN32_FIND_DATAA& data) {
    struct statx info;
    // Links are followed first. If that fails, for example for a link to a missing file, the link
    // itself is described. If both calls fail, the caller drops the entry.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 &&
        statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        return false;
    }
    data = {};
    const bool directory = S_ISDIR(info.stx_mode);
    if (directory) {
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        // Read-only when the owner write bit is clear. Directories get neither this flag nor a
        // size.
        if (!(info.stx_mode & S_IWUSR)) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
        const std::uint64_t size = info.stx_size;
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
    // Names starting with a dot are hidden; the size test spares "." and the comparison spares
    // "..".
    if (name.size() > 1 && name[0] == '.' && name != "..") {
        data.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    auto fileTime = [](const statx_timestamp& stamp) {
        return FileTimeFromTimespec({static_cast<time_t>(stamp.tv_sec), stamp.tv_nsec});
    };
    data.ftLastWriteTime = fileTime(info.stx_mtime);
    data.ftLastAccessTime = fileTime(info.stx_atime);
    // File systems without a birth time give the last write time instead.
    data.ftCreationTime = (info.stx_mask & STATX_BTIME) ? fileTime(info.stx_btime) : data.ftLastWriteTime;
    // The UTF-8 name is converted to Shift-JIS, then cut to fit cFileName.
    CopyName(Utf8NameToCp932(name), data.cFileName, sizeof data.cFileName);
    return true;
}

// Pairs the folded sort key with the name as it is stored on disk.
struct Candidate {
    std::u32string folded;
    std::string name;
};

// A strict ordering: "." first, then "..", then folded names in code-point order. Names that
// differ only in case are ordered by their raw bytes, so they sort the same way on every run.
bool ListedBefore(const Candidate& a, const Candidate& b) {
    const int rankA = a.name == "." ? 0 : a.name == ".." ? 1 : 2;
    const int rankB = b.name == "." ? 0 : b.name == ".." ? 1 : 2;
    if (rankA != rankB) return rankA < rankB;
    if (a.folded != b.folded) return a.folded < b.folded;
    return a.name < b.name;
}

}  // namespace
}  // namespace morvel::platform

using namespace morvel::platform;

HANDLE FindFirstFileA(LPCSTR fileName, WIN32_FIND_DATAA* findData) {
    if (fileName == nullptr || findData == nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string_view text = fileName;
    // Splits at the last separator that is not a trail byte. Without one, an ASCII drive prefix is
    // cut off, so "Z:*.dat" lists the current directory.
    const std::size_t separator = LastPathSeparator(text);
    std::string directoryPart;
    std::string_view patternPart = text;
    if (separator != std::string_view::npos) {
        directoryPart = std::string(text.substr(0, separator + 1));
        patternPart = text.substr(separator + 1);
    } else if (text.size() >= 2 && text[1] == ':' && static_cast<unsigned char>(text[0]) < 0x80) {
        directoryPart = std::string(text.substr(0, 2));
        patternPart = text.substr(2);
    }
    // A name ending in a separator, such as "data\", has no pattern and finds nothing.
    if (patternPart.empty()) {
        FailWith(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string directory;
    if (directoryPart.empty()) {
        directory = CurrentPosixDirectory();
        if (directory.empty()) return INVALID_HANDLE_VALUE;
    } else {
        std::optional<ResolvedPath> resolved = ResolveWindowsPath(directoryPart.c_str());
        if (!resolved) return INVALID_HANDLE_VALUE;
        struct stat info;
        // The directory part must resolve completely and name a directory; stat follows links.
        if (!resolved->exists || stat(resolved->posix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            FailWith(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        directory = resolved->posix;
    }
    std::optional<std::string> pattern = Cp932ToUtf8Exact(patternPart);
    if (!pattern) {
        FailWith(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    // The pattern and every entry name are both folded, so matching ignores case.
    const std::u32string foldedPattern = FoldNameCase(*pattern);

    std::vector<Candidate> candidates;
    {
        // The stream closes when this block ends, before the statx calls below.
        std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(directory.c_str()), closedir);
        if (!stream) {
            FailWithErrno();
            return INVALID_HANDLE_VALUE;
        }
        const bool root = directory == "/";
        while (const dirent* entry = readdir(stream.get())) {
            const std::string name = entry->d_name;
            // The root of a drive has no "." or "..".
            if (root && (name == "." || name == "..")) continue;
            std::u32string folded = FoldNameCase(name);
            // The folded name is kept as the sort key.
            if (NameMatches(foldedPattern, folded)) candidates.push_back({std::move(folded), name});
        }
    }
    std::sort(candidates.begin(), candidates.end(), ListedBefore);

    std::vector<WIN32_FIND_DATAA> entries;
    entries.reserve(candidates.size());
    // Entries that vanish or cannot be described after readdir are dropped. A run where every
    // match was dropped ends as ERROR_FILE_NOT_FOUND.
    for (const Candidate& candidate : candidates) {
        const std::string path = directory == "/" ? "/" + candidate.name : directory + "/" + candidate.name;
        WIN32_FIND_DATAA data;
        if (Describe(path, candidate.name, data)) entries.push_back(data);
    }
    if (entries.empty()) {
        FailWith(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>(std::move(entries));
    // The first entry goes out here, and FindNextFileA continues from the second.
    find->Next(findData);
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::move(find));
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* findData) {
    std::shared_ptr<FindObject> object = LookupHandleAs<FindObject>(find);
    // A null findData is also reported as an invalid handle.
    if (!object || findData == nullptr) return FailWith(ERROR_INVALID_HANDLE);
    // Once the entries are exhausted, this call and every later one fail with ERROR_NO_MORE_FILES.
    if (!object->Next(findData)) return FailWith(ERROR_NO_MORE_FILES);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    // Accepts only handles that hold a FindObject; a file handle gives ERROR_INVALID_HANDLE.
    if (!LookupHandleAs<FindObject>(find)) return FailWith(ERROR_INVALID_HANDLE);
    UnregisterHandle(find);
    return TRUE;
}
