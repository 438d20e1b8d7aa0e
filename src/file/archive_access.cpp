// The archive-aware file-access set and its path lookup.
#include "file/archive_access.h"

#include <climits>
#include <cstring>

#include "file/path_builder.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"

// Process-wide state shared by every operation below; each non-null entry in OpenFiles and Finds
// is a tracked allocation that stays here until its close call frees it.
ArchiveAccessState ArchiveAccess;

// The entries bind to FileAccessFunctions' members by position, so their order must follow that
// struct's declaration.
const FileAccessFunctions ArchiveFileAccessFunctions = {
    ArchiveFileOpen,     ArchiveFileClose, ArchiveFileTell, ArchiveFileSeek,
    ArchiveFileRead,     ArchiveFileEof,   ArchiveFileIdle, ArchiveSetDirectory,
    ArchiveGetDirectory, ArchiveFindFirst, ArchiveFindNext, ArchiveFindClose};

int InitializeArchiveTables() {
    // Zeroing leaves both handle tables empty, the extension empty (searches then use "MVA") and
    // CachedPrefixLength 0, which marks the archive cache as empty.
    std::memset(&ArchiveAccess, 0, sizeof ArchiveAccess);
    std::memset(&ArchiveTable, 0, sizeof ArchiveTable);
    ArchiveKeySetting = DefaultArchiveKeySetting();
    return 0;
}

int EndArchiveUse() { return CloseArchivesWithoutUsers(); }

// ------------------------------------------------------------------ paths
namespace {
// The process's current directory, upper case; false when it cannot be read
// or is longer than any path the system opens.
bool UpperCaseBase(char (&base)[ARCHIVE_PATH_BYTES], int* length) {
    const DWORD n = GetCurrentDirectoryA(sizeof base, base);
    // On success the call returns the length without the terminator; on a buffer too small it
    // returns the size needed, which is at least sizeof base, so this check catches both failure
    // and a current directory that would not fit.
    if (n == 0 || n >= sizeof base) return false;
    // Upper case, so the full path compares byte for byte with CachedPath, which is built from the
    // same form.
    UpperCaseMultiByte(base);
    *length = static_cast<int>(n);
    return true;
}
}  // namespace

int BuildArchiveFullPath(const char* path, char* out) {
    PathBuilder o(out, ARCHIVE_PATH_BYTES);
    const char* p = path;
    const bool network = p && ((p[0] == '\\' && p[1] == '\\') || (p[0] == '/' && p[1] == '/'));
    const bool driveRoot = p && !network && (p[0] == '\\' || p[0] == '/');
    // Any text whose second byte is ':' counts as a drive path, so "c:foo" and "C:\foo" both skip
    // the current directory.
    const bool drive = p && !network && !driveRoot && p[0] && p[1] == ':';
    // Only a relative path, or one that starts at the root of the current
    // drive, needs the current directory.
    char base[ARCHIVE_PATH_BYTES];
    int baseLength = 0;
    if (!network && !drive && !UpperCaseBase(base, &baseLength)) return -1;
    // A null path gives the current directory itself.
    if (!p) {
        o.Append(base, baseLength);
        return o.overflow ? -1 : 0;
    }
    if (network) {
        o.Append("\\", 1);  // a network path: its first component adds the second backslash
        p += 2;
    } else if (drive) {
        // A lower-case drive letter is upper-cased by subtracting 32, so 'c' (99) becomes 'C'
        // (67).
        char letter[2] = {p[0] >= 'a' && p[0] <= 'z' ? static_cast<char>(p[0] - 32) : p[0], ':'};
        o.Append(letter, 2);
        // Only a backslash after the colon is skipped here; any other text is left for
        // AppendPathComponents.
        p += p[2] == '\\' ? 3 : 2;
    } else if (driveRoot) {
        // The current directory's first two bytes supply the drive: base "C:\GAME" and path
        // "\DATA" give "C:" and then "DATA".
        o.Append(base, 2);
        p += 1;
    } else {
        int n = baseLength;
        // A trailing separator is dropped so a base of "C:\" is appended as "C:".
        if (n > 0 && (base[n - 1] == '\\' || base[n - 1] == '/')) --n;
        o.Append(base, n);
    }
    return AppendPathComponents(o, p, false, true) ? 0 : -1;
}

int ResolveArchivePath(const char* path, int* archiveIndex, char* archivePath, std::size_t archivePathSize,
                       char* innerPath, std::size_t innerPathSize) {
    ArchiveAccessState& s = ArchiveAccess;
    char full[ARCHIVE_PATH_BYTES];
    if (BuildArchiveFullPath(path, full) != 0) return -2;
    int index = -1;
    const char* inner = nullptr;
    // Cache hit: the first k bytes of full match CachedPath's directory part (k excludes ".MVA")
    // and a separator follows. With CachedPath "C:\GAME\DATE.MVA", k is 12, so
    // "C:\GAME\DATE\A.PNG" hits and its inner path is "A.PNG".
    const int k = s.CachedPrefixLength;
    if (k != 0 && std::strncmp(full, s.CachedPath, static_cast<std::size_t>(k)) == 0 &&
        (full[k] == '\\' || full[k] == '/')) {
        // Reopening by the cached index takes a new use; if the archive no longer opens, -1 is
        // returned and callers fall back to the plain file without a fresh search.
        index = OpenArchiveByPath(s.CachedIndex, s.CachedPath, 0, 0);
        if (index < 0) return -1;
        inner = full + k + 1;
    } else {
        const char* extension = s.ExtensionLength > 0 ? s.Extension : "MVA";
        char prefix[ARCHIVE_PATH_BYTES];
        int length = 0, at = 0;
        // For a network path, the leading "\\" stays in the prefix and the search starts after it.
        if (full[0] == '\\' && full[1] == '\\') {
            prefix[0] = prefix[1] = '\\';
            length = at = 2;
        }
        // Each pass extends the prefix by one component and tries it as an archive, shortest
        // first. "C:\GAME\DATE\A.PNG" tries "C:.MVA", then "C:\GAME.MVA", then "C:\GAME\DATE.MVA",
        // and stops at "A.PNG".
        for (;;) {
            int end = at;
            // A Shift-JIS pair is stepped over whole, so a trail byte equal to '\' is not taken as
            // a separator.
            while (full[end] && full[end] != '\\' && full[end] != '/')
                end += IsShiftJisLeadByte(static_cast<unsigned char>(full[end])) && full[end + 1] ? 2 : 1;
            // An empty component, or the file name itself, ends the search.
            if (end == at || full[end] == 0) return -1;
            std::memcpy(prefix + length, full + at, static_cast<std::size_t>(end - at));
            length += end - at;
            prefix[length] = 0;
            // A name longer than the system opens names no archive, nor does
            // any longer prefix.
            char candidate[ARCHIVE_PATH_BYTES];
            const std::size_t candidateLength = static_cast<std::size_t>(length) + 1 + std::strlen(extension);
            if (candidateLength >= sizeof candidate) return -1;
            std::memcpy(candidate, prefix, static_cast<std::size_t>(length));
            candidate[length] = '.';
            // candidateLength - length is strlen(extension) + 1, so the extension's terminator is
            // copied too.
            std::memcpy(candidate + length + 1, extension, candidateLength - length);
            index = OpenArchiveByPath(-1, candidate, 0, 0);
            if (index >= 0) {
                static_assert(sizeof s.CachedPath == sizeof candidate);
                // The terminator is copied as well; CachedPrefixLength keeps only the prefix
                // length, without the dot and extension, for the cache test above.
                std::memcpy(s.CachedPath, candidate, candidateLength + 1);
                s.CachedPrefixLength = length;
                s.CachedIndex = index;
                inner = full + end + 1;
                break;
            }
            // Components join the prefix with a backslash whichever separator the full path used.
            prefix[length++] = '\\';
            at = end + 1;
        }
    }
    // A path cut to the caller's buffer would name another file: refused,
    // giving the use of the archive back.
    if ((archivePath && std::strlen(s.CachedPath) >= archivePathSize) ||
        (innerPath && std::strlen(inner) >= innerPathSize)) {
        ReleaseArchiveUse(index);
        return -2;
    }
    *archiveIndex = index;
    if (archivePath) FormatString(archivePath, archivePathSize, "%s", s.CachedPath);
    if (innerPath) FormatString(innerPath, innerPathSize, "%s", inner);
    return 0;
}

// --------------------------------------------------------------- the set
static OpenFileSlot* SlotFromHandle(int handle) {
    // A file handle is its table place ORed with the top four bits, so place 0 gives 0xF0000000.
    // That is never 0, which ArchiveFileOpen returns on failure.
    const auto bits = static_cast<unsigned>(handle);
    if ((bits & ARCHIVE_FILE_HANDLE_MARK) != ARCHIVE_FILE_HANDLE_MARK) return nullptr;
    const unsigned place = bits & ~ARCHIVE_FILE_HANDLE_MARK;
    if (place >= static_cast<unsigned>(OPEN_FILE_TABLE_SIZE)) return nullptr;
    // An empty place gives null, as an unmarked or out-of-range handle does.
    return ArchiveAccess.OpenFiles[place];
}

int ArchiveFileOpen(const char* path, int cacheFlag, int /*reserved*/, int asyncFlag) {
    ArchiveAccessState& s = ArchiveAccess;
    // OpenFileCount equals the number of non-null places, so passing this check guarantees the
    // scan below finds a free place.
    if (s.OpenFileCount >= OPEN_FILE_TABLE_SIZE)
        return WriteLog("同時に開けるファイルの数が限界を超えました\n"), 0;
    int place = 0;
    while (s.OpenFiles[place]) ++place;
    // Zeroed, so a slot that never reaches the table holds no stale pointers.
    auto* slot = static_cast<OpenFileSlot*>(TrackedAllocZero(sizeof(OpenFileSlot)));
    if (!slot) return WriteLog("ファイルの情報を格納するメモリの確保に失敗しました\n"), 0;
    char inner[ARCHIVE_PATH_BYTES];
    int where = ResolveArchivePath(path, &slot->ArchiveIndex, nullptr, 0, inner, sizeof inner);
    bool opened = false;
    // A -2 result (no full path could be made) opens neither an archive member nor the plain file.
    if (where == 0) {
        // Found an archive: a missing member fails, the plain file is not tried.
        slot->Kind = 1;
        opened = OpenArchiveMember(&slot->Member, ArchiveAt(slot->ArchiveIndex), inner, asyncFlag) == 0;
        if (!opened) ReleaseArchiveUse(slot->ArchiveIndex);
    } else if (where == -1) {
        slot->Kind = 0;
        // The plain file opens by the caller's path as given, not by its canonical full form.
        slot->PlainFile = PlainFileOpen(path, cacheFlag, 1, asyncFlag);
        opened = slot->PlainFile != nullptr;
    }
    if (!opened) {
        TrackedFree(slot);
        return 0;
    }
    s.OpenFiles[place] = slot;
    ++s.OpenFileCount;
    return static_cast<int>(static_cast<unsigned>(place) | ARCHIVE_FILE_HANDLE_MARK);
}

int ArchiveFileClose(int handle) {
    OpenFileSlot* slot = SlotFromHandle(handle);
    if (!slot) return -1;
    if (slot->Kind == 0) {
        PlainFileClose(slot->PlainFile);
    } else {
        // The archive use taken by ResolveArchivePath is released before the member is closed.
        ReleaseArchiveUse(slot->ArchiveIndex);
        CloseArchiveMember(&slot->Member);
    }
    // The place comes from the handle's low bits, which SlotFromHandle has just validated.
    ArchiveAccess.OpenFiles[static_cast<unsigned>(handle) & ~ARCHIVE_FILE_HANDLE_MARK] = nullptr;
    --ArchiveAccess.OpenFileCount;
    TrackedFree(slot);
    return 0;
}

int ArchiveFileTell(int handle) {
    OpenFileSlot* slot = SlotFromHandle(handle);
    if (!slot) return -1;
    return slot->Kind == 0 ? PlainFileTell(slot->PlainFile) : TellArchiveMember(&slot->Member);
}

int ArchiveFileSeek(int handle, int offset, int origin) {
    OpenFileSlot* slot = SlotFromHandle(handle);
    if (!slot) return -1;
    return slot->Kind == 0 ? PlainFileSeek(slot->PlainFile, offset, origin)
                           : SeekArchiveMember(&slot->Member, offset, origin);
}

int ArchiveFileRead(void* buffer, int size, int count, int handle) {
    OpenFileSlot* slot = SlotFromHandle(handle);
    if (!slot) return -1;
    if (slot->Kind == 0) return PlainFileRead(buffer, size, count, slot->PlainFile);
    // For a member, a zero or negative size or count reads nothing and returns 0.
    if (size <= 0 || count <= 0) return 0;
    // Bytes, cut at the member's end; the 64-bit product never wraps.
    long long bytes = static_cast<long long>(size) * count;
    // Example: size 65536 and count 65536 give 2^32 bytes, which is clamped to INT_MAX.
    return ReadArchiveMember(&slot->Member, buffer, bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
}

int ArchiveFileEof(int handle) {
    OpenFileSlot* slot = SlotFromHandle(handle);
    if (!slot) return -1;
    return slot->Kind == 0 ? PlainFileEof(slot->PlainFile) : EofArchiveMember(&slot->Member);
}

int ArchiveFileIdle(int handle) {
    OpenFileSlot* slot = SlotFromHandle(handle);
    if (!slot) return -1;
    return slot->Kind == 0 ? PlainFileIdle(slot->PlainFile) : PollArchiveMemberRead(&slot->Member);
}

// A failed change is reported, not passed off as success.
int ArchiveSetDirectory(const char* path) { return SetCurrentDirectoryA(path) ? 0 : -1; }

// A directory of 256 bytes or more gives an empty text, never what the
// buffer held before.
int ArchiveGetDirectory(char* buffer) {
    // Assumes the caller's buffer holds 256 bytes; the result is always 0.
    const DWORD length = GetCurrentDirectoryA(256, buffer);
    if (buffer && (length == 0 || length >= 256)) buffer[0] = 0;
    return 0;
}

// ------------------------------------------------------------------ finds
static FindHandleRecord* FindFromHandle(int findHandle) {
    // Find handles are plain table indexes from 0 to 511, unlike the marked file handles.
    if (findHandle < 0 || findHandle >= FIND_HANDLE_TABLE_SIZE) return nullptr;
    return ArchiveAccess.Finds[findHandle];
}

int ArchiveFindFirst(const char* pattern, FileInfoRecord* info) {
    ArchiveAccessState& s = ArchiveAccess;
    int place = 0;
    while (place < FIND_HANDLE_TABLE_SIZE && s.Finds[place]) ++place;
    if (place == FIND_HANDLE_TABLE_SIZE) return -1;
    auto* record = static_cast<FindHandleRecord*>(TrackedAllocZero(sizeof(FindHandleRecord)));
    if (!record) return -1;
    char inner[ARCHIVE_PATH_BYTES];
    int where = ResolveArchivePath(pattern, &record->ArchiveIndex, nullptr, 0, inner, sizeof inner);
    bool found = false;
    // As with opens, a -2 result from ResolveArchivePath tries neither kind of find.
    if (where == -1) {
        record->Kind = 0;
        record->PlainFind = PlainFindFirst(pattern, info);
        found = record->PlainFind != -1;
    } else if (where == 0) {
        record->Kind = 1;
        record->ArchiveFind = BeginArchiveFind(ArchiveAt(record->ArchiveIndex), inner, info);
        found = record->ArchiveFind != nullptr;
        if (!found) ReleaseArchiveUse(record->ArchiveIndex);
    }
    if (!found) {
        TrackedFree(record);
        return -1;
    }
    s.Finds[place] = record;
    return place;
}

int ArchiveFindNext(int findHandle, FileInfoRecord* info) {
    FindHandleRecord* record = FindFromHandle(findHandle);
    if (!record) return -1;
    if (record->Kind == 0) return PlainFindNext(record->PlainFind, info);
    int result = NextArchiveFindMatch(record->ArchiveFind, info);
    // NextArchiveFindMatch leaves NextIndex on the match it reports, so it is stepped past here,
    // as BeginArchiveFind does after the first match.
    if (result == 0) ++record->ArchiveFind->NextIndex;
    return result;
}

int ArchiveFindClose(int findHandle) {
    FindHandleRecord* record = FindFromHandle(findHandle);
    if (!record) return -1;
    if (record->Kind == 0) {
        PlainFindClose(record->PlainFind);
    } else {
        // The archive find record is freed before the archive use taken at the first find is
        // released.
        TrackedFree(record->ArchiveFind);
        ReleaseArchiveUse(record->ArchiveIndex);
    }
    ArchiveAccess.Finds[findHandle] = nullptr;
    TrackedFree(record);
    return 0;
}
