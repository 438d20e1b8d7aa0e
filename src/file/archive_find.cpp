// Finds inside archives: "." and ".." first, then the directory's entries
// whose names match the pattern.
#include <cstring>

#include "file/archive_access.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"

void SplitPathAndFileName(const char* path, char* directoryOut, std::size_t directorySize, char* nameOut,
                          std::size_t nameSize) {
    const char* last = nullptr;
    for (const char* p = path; *p; ++p) {
        // A Shift-JIS pair is skipped whole, so a trail byte equal to '\' is not read as a
        // separator.
        if (IsShiftJisLeadByte(static_cast<unsigned char>(*p)) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') last = p;
    }
    // The directory part excludes the last separator: "DATA\A.PNG" splits into "DATA" and "A.PNG",
    // and a path with no separator gives an empty directory.
    const char* name = last ? last + 1 : path;
    if (nameOut) FormatString(nameOut, nameSize, "%s", name);
    if (directoryOut && directorySize > 0) {
        std::size_t n = last ? static_cast<std::size_t>(last - path) : 0;
        // A directory that does not fit is cut to directorySize - 1 bytes at a character boundary.
        if (n >= directorySize) n = TrimToCharBoundary(path, directorySize - 1);
        std::memcpy(directoryOut, path, n);
        directoryOut[n] = 0;
    }
}

// "*" matches any run of characters (Shift-JIS pairs whole), "?" one byte.
// When the text after a star fails, the star takes one more character and
// the match resumes, so "*.PNG" finds "A.B.PNG".
int MatchWildcardName(const char* pattern, const char* name) {
    const auto* p = reinterpret_cast<const unsigned char*>(pattern);
    const auto* n = reinterpret_cast<const unsigned char*>(name);
    const unsigned char* starPattern = nullptr;
    const unsigned char* starName = nullptr;
    for (;;) {
        // 0 when pattern and name end together; -1 for no match.
        if (*p == 0 && *n == 0) return 0;
        if (*p == '*') {
            while (*p == '*') ++p;
            // Stars in a row collapse into one, and a trailing star matches whatever remains.
            if (*p == 0) return 0;
            starPattern = p;
            starName = n;
            continue;
        }
        bool matched = false;
        int step = 1;
        // When either text has ended, nothing matches here and control goes back to the last star.
        if (*p && *n) {
            if (IsShiftJisLeadByte(*p) && p[1]) {
                matched = n[0] == p[0] && n[1] == p[1];
                step = 2;
            } else {
                matched = *p == '?' || *p == *n;
            }
        }
        if (matched) {
            p += step;
            n += step;
            continue;
        }
        // With no star to retry, or no name left for the star to take, the match fails.
        if (!starPattern || *starName == 0) return -1;
        starName += IsShiftJisLeadByte(*starName) && starName[1] ? 2 : 1;
        p = starPattern;
        n = starName;
    }
}

ArchiveFindRecord* BeginArchiveFind(ArchiveRecord* record, const char* patternPath, FileInfoRecord* info) {
    CompleteArchiveImageLoad(record);
    // Longer patterns are refused, so both MAX_PATH split buffers hold their parts uncut.
    if (std::strlen(patternPath) >= MAX_PATH) return nullptr;
    auto* find = static_cast<ArchiveFindRecord*>(TrackedAllocZero(sizeof(ArchiveFindRecord)));
    if (!find) return nullptr;
    char directory[MAX_PATH];
    SplitPathAndFileName(patternPath, directory, sizeof directory, find->Pattern, sizeof find->Pattern);
    // Both parts are upper-cased because matching uses the entries' upper-case search names.
    UpperCaseMultiByte(directory);
    UpperCaseMultiByte(find->Pattern);
    find->Archive = record;
    find->Directory = record->CurrentDirectory;
    if (directory[0]) {
        // ChangeArchiveDirectory moves the archive's current directory; the target is kept in the
        // find and the original is restored, so a find never changes where the archive stands.
        const std::uint8_t* saved = record->CurrentDirectory;
        int changed = ChangeArchiveDirectory(record, directory, 0, nullptr);
        find->Directory = record->CurrentDirectory;
        record->CurrentDirectory = saved;
        if (changed != 0) {
            TrackedFree(find);
            return nullptr;
        }
    }
    find->NextIndex = 0;
    if (NextArchiveFindMatch(find, info) != 0) {
        TrackedFree(find);
        return nullptr;
    }
    ++find->NextIndex;
    return find;
}

int NextArchiveFindMatch(ArchiveFindRecord* find, FileInfoRecord* info) {
    const ArchiveRecord* record = find->Archive;
    const std::uint8_t* dir = find->Directory;
    // A directory with no parent (the root) lists only "."; any other lists "." and "..", so
    // indexes 0 and 1 are these pseudo entries before the real ones.
    const int pseudo = LoadU32(dir + ARCHIVE_DIRECTORY_PARENT) == ARCHIVE_NO_PARENT ? 1 : 2;
    // Summed as long long so the pseudo count cannot overflow an entry count near the 32-bit
    // limit.
    const long long end = pseudo + static_cast<long long>(ArchiveDirectoryEntryCount(record, dir));
    long long i = find->NextIndex;
    const std::uint8_t* entry = nullptr;
    const char* stored = nullptr;
    for (; i < end; ++i) {
        char name[MAX_PATH];
        entry = nullptr;
        if (i < pseudo) {
            FormatString(name, sizeof name, "%s", i == 0 ? "." : "..");
        } else {
            entry = ArchiveDirectoryEntry(record, dir, static_cast<std::uint32_t>(i - pseudo));
            std::uint16_t words = 0;
            const std::uint8_t* search = ArchiveEntrySearchName(record, entry, &words);
            stored = ArchiveEntryStoredName(record, entry);
            if (!search || !stored) {
                LogArchiveDamage(record, kArchiveDamageDirectory);
                // A damaged entry is logged and skipped, and the search moves on to the next
                // index.
                continue;
            }
            // Names match in their upper-case search form, bounded by the record.
            std::size_t n = 4u * words < sizeof name - 1 ? 4u * words : sizeof name - 1;
            std::memcpy(name, search + 4, n);
            name[n] = 0;
        }
        // The pattern matches the search form, but the stored name is what is reported in info.
        if (MatchWildcardName(find->Pattern, name) == 0) break;
    }
    if (i >= end) {
        // Once the entries run out, NextIndex stays at the end, so later calls fail at once.
        find->NextIndex = static_cast<int>(end);
        return -1;
    }
    find->NextIndex = static_cast<int>(i);
    // A null info only reports that a match exists.
    if (!info) return 0;
    std::memset(info, 0, sizeof *info);
    if (!entry) {
        FormatString(info->Name, sizeof info->Name, "%s", i == 0 ? "." : "..");
        info->DirFlag = 1;
        return 0;
    }
    FormatString(info->Name, sizeof info->Name, "%s", stored);
    info->DirFlag = (LoadU32(entry + ARCHIVE_ENTRY_ATTRIBUTES) & ARCHIVE_DIRECTORY_ATTRIBUTE) ? 1 : 0;
    info->Size = LoadU32(entry + ARCHIVE_ENTRY_SIZE);
    // Each time is stored as its low 32-bit half followed by its high half, matching FILETIME's
    // field order.
    FILETIME creation{LoadU32(entry + ARCHIVE_ENTRY_CREATION_TIME),
                      LoadU32(entry + ARCHIVE_ENTRY_CREATION_TIME + 4)};
    FILETIME written{LoadU32(entry + ARCHIVE_ENTRY_WRITE_TIME),
                     LoadU32(entry + ARCHIVE_ENTRY_WRITE_TIME + 4)};
    FileTimeToLocalDate(&creation, &info->CreationTime);
    FileTimeToLocalDate(&written, &info->LastWriteTime);
    return 0;
}
