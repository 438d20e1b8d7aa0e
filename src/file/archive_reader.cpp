// Opening MVA archives and walking their directory block.
#include <cstring>

#include "file/archive_reader.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"

ArchiveTableState ArchiveTable;
std::mutex ArchiveFileLock;
constinit ArchiveKeySettingState ArchiveKeySetting = DefaultArchiveKeySetting();
std::uint32_t ArchiveExpandLimit = DEFAULT_ARCHIVE_EXPAND_LIMIT;

void DeriveArchiveKey(ArchiveKey key, const char* keyText) {
    DeriveArchiveKeyFrom(key, keyText, ArchiveKeySetting.Fill);
}

// The kind's bit is set before the switch, so any repeat, and any kind without a line such as
// kArchiveDamageTooLarge, answers -1 without logging.
int LogArchiveDamage(const ArchiveRecord* record, ArchiveDamage kind) {
    if (record->LoggedDamage & kind) return -1;
    record->LoggedDamage |= kind;
    switch (kind) {
    case kArchiveDamageDirectory: return WriteLog("アーカイブファイルのディレクトリ情報が壊れています\n");
    case kArchiveDamageMember: return WriteLog("アーカイブ内のファイルのデータが壊れています\n");
    case kArchiveDamageRead: return WriteLog("アーカイブファイルの読み込みに失敗しました\n");
    default: return -1;
    }
}

static int LogBrokenDirectory(const ArchiveRecord* record) {
    return LogArchiveDamage(record, kArchiveDamageDirectory);
}

// Logs a file refused as an archive, once per path. Answers -1.
static int LogRefusedArchive(const char* format, const char* path) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char* p = path; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    ArchiveTableState& t = ArchiveTable;
    for (int i = 0; i < t.RefusedNameCount; ++i)
        if (t.RefusedNames[i] == hash) return -1;
    // With the memory full, a new path is neither stored nor logged, so refusals after 256
    // distinct paths are silent.
    if (t.RefusedNameCount == REFUSED_ARCHIVE_MEMORY) return -1;
    t.RefusedNames[t.RefusedNameCount++] = hash;
    return WriteLogFormat(format, path);
}

// Tell, seek and read happen under ArchiveFileLock, so a thread sharing the file cannot move it
// between seek and read; -1 is resolved inside the lock.
int ReadArchiveBytes(int fileOffset, PlainFileRecord* file, void* buffer, int byteCount,
                     const ArchiveKey key) {
    std::lock_guard<std::mutex> hold(ArchiveFileLock);
    if (fileOffset == -1) fileOffset = PlainFileTell(file);
    if (byteCount <= 0) return 0;
    if (PlainFileTell(file) != fileOffset && PlainFileSeek(file, fileOffset, SEEK_FROM_START) != 0) return 0;
    // Waited for at once: served on this thread, not handed to the reader.
    const int delivered = PlainFileReadNow(file, buffer, byteCount);
    // Only the delivered bytes are unscrambled, and the transform gets their file offset, just as
    // FinishArchiveImageLoad unscrambles the whole image from offset 0.
    ApplyArchiveKey(static_cast<std::uint32_t>(delivered), buffer, static_cast<std::uint32_t>(fileOffset),
                    key);
    return delivered;
}

// ------------------------------------------------------------------ opening
// Checks the header under the record's key, then under the fallback key, and
// loads the directory block. Every field is checked against the file.
static int LoadArchiveDirectory(ArchiveRecord* record, PlainFileRecord* file, const char* path) {
    std::uint8_t raw[ARCHIVE_HEADER_BYTES];
    ArchiveHeader& h = record->Header;
    int got = ReadArchiveBytes(0, file, raw, ARCHIVE_HEADER_BYTES, record->Key);
    DecodeArchiveHeader(raw, &h);
    if (got != ARCHIVE_HEADER_BYTES || !ArchiveHeaderHasMagic(h)) {
        // The fallback key replaces the record's key, so the directory block and every later read
        // of this archive use it too.
        std::memcpy(record->Key, ArchiveKeySetting.FallbackKey, ARCHIVE_KEY_BYTES);
        got = ReadArchiveBytes(0, file, raw, ARCHIVE_HEADER_BYTES, record->Key);
        DecodeArchiveHeader(raw, &h);
    }
    if (got != ARCHIVE_HEADER_BYTES || !ArchiveHeaderHasMagic(h) || h.Version > ARCHIVE_MAX_VERSION)
        return LogRefusedArchive("%s はアーカイブファイルではありません", path);

    const auto fileSize = static_cast<std::uint64_t>(file->FileSize);
    // Summed in 64 bits: an offset of 0xFFFFFF00 with a size of 0x200 gives 0x100000100, beyond
    // any file, instead of wrapping to 0x100 and passing.
    const std::uint64_t blockEnd = static_cast<std::uint64_t>(h.DirectoryBlockOffset) + h.DirectoryBlockSize;
    // Both table offsets must lie inside the block, and one whole directory record must follow the
    // directory table, since CurrentDirectory starts there as the root.
    if (blockEnd > fileSize || h.DataAreaOffset > fileSize || h.FileTableOffset > h.DirectoryBlockSize ||
        h.DirectoryTableOffset > h.DirectoryBlockSize ||
        h.DirectoryBlockSize - h.DirectoryTableOffset < ARCHIVE_DIRECTORY_RECORD_BYTES)
        return LogRefusedArchive("アーカイブファイル %s のヘッダが壊れています", path);

    record->Block = static_cast<std::uint8_t*>(TrackedAlloc(h.DirectoryBlockSize));
    if (!record->Block) return -1;
    const int blockSize = static_cast<int>(h.DirectoryBlockSize);  // within the file, so below 2 GiB
    // A short read frees the block and nulls the pointer before refusing, so the record keeps no
    // stale block.
    if (ReadArchiveBytes(static_cast<int>(h.DirectoryBlockOffset), file, record->Block, blockSize,
                         record->Key) != blockSize) {
        TrackedFree(record->Block);
        record->Block = nullptr;
        return LogRefusedArchive("アーカイブファイル %s の読み込みに失敗しました", path);
    }
    record->NameTable = record->Block;
    record->FileTable = record->Block + h.FileTableOffset;
    record->DirectoryTable = record->Block + h.DirectoryTableOffset;
    record->FileTableBytes = h.DirectoryBlockSize - h.FileTableOffset;
    record->DirectoryTableBytes = h.DirectoryBlockSize - h.DirectoryTableOffset;
    record->CurrentDirectory = record->DirectoryTable;
    record->FileSize = file->FileSize;
    return 0;
}

// A record with File or Image set is refused; File is assigned only after the directory loads, so
// a failed open leaves the record unopened.
int OpenArchiveStreamed(ArchiveRecord* record, const char* path, const char* keyText) {
    if (record->File || record->Image) return -1;
    PlainFileRecord* file = PlainFileOpen(path, 0, 1, 1);
    if (!file) return -1;
    DeriveArchiveKey(record->Key, keyText);
    if (LoadArchiveDirectory(record, file, path) != 0) {
        PlainFileClose(file);
        return -1;
    }
    record->File = file;
    record->WholeImage = 0;
    return 0;
}

// The directory is read straight from the file before the whole-file read is posted, so a file
// refused by its header never starts the large read.
int OpenArchiveToMemory(ArchiveRecord* record, const char* path, const char* keyText, int asyncFlag) {
    if (record->Image || record->File) return -1;
    DeriveArchiveKey(record->Key, keyText);
    PlainFileRecord* file = PlainFileOpen(path, 0, 1, 1);
    if (!file) return -1;
    PlainFileSeek(file, 0, SEEK_FROM_END);
    const int size = PlainFileTell(file);
    PlainFileSeek(file, 0, SEEK_FROM_START);
    record->Image = static_cast<std::uint8_t*>(TrackedAlloc(size > 0 ? static_cast<std::size_t>(size) : 1));
    if (!record->Image) {
        PlainFileClose(file);
        return -1;
    }
    if (LoadArchiveDirectory(record, file, path) != 0) {
        PlainFileClose(file);
        TrackedFree(record->Image);
        record->Image = nullptr;
        return -1;
    }
    PlainFileSeek(file, 0, SEEK_FROM_START);
    PlainFilePostRead(file, record->Image, size, &record->LoadDelivered);
    record->LoadingFile = file;
    record->LoadPending = 1;
    record->FileSize = size;
    // Without asyncFlag the call returns with the image unscrambled; otherwise it completes later
    // through FinishArchiveImageLoad or CompleteArchiveImageLoad.
    if (!asyncFlag) {
        WaitPlainFileIdle(file);
        FinishArchiveImageLoad(record);
    }
    record->WholeImage = 1;
    return 0;
}

// Pollable: answers 0 while the read runs, 1 once nothing is pending or this call finished the
// load.
int FinishArchiveImageLoad(ArchiveRecord* record) {
    if (!record->LoadPending) return 1;
    if (!PlainFileIdle(record->LoadingFile)) return 0;
    PlainFileClose(record->LoadingFile);
    record->LoadingFile = nullptr;
    record->LoadPending = 0;
    if (record->LoadDelivered != record->FileSize) {
        // Members beyond what arrived are refused by their range check.
        LogArchiveDamage(record, kArchiveDamageRead);
        // A 1000-byte file of which 600 bytes arrived gets FileSize 600, and only those 600 are
        // unscrambled.
        record->FileSize = record->LoadDelivered;
    }
    ApplyArchiveKey(static_cast<std::uint32_t>(record->FileSize), record->Image, 0, record->Key);
    return 1;
}

void CompleteArchiveImageLoad(ArchiveRecord* record) {
    if (!record->LoadPending) return;
    WaitPlainFileIdle(record->LoadingFile);
    FinishArchiveImageLoad(record);
}

// An unopened record answers 0. A pending load is finished first so the reader no longer writes
// into Image or LoadDelivered when they are freed; zeroing also clears LoggedDamage.
int CloseArchive(ArchiveRecord* record) {
    if (!record->File && !record->Image) return 0;
    CompleteArchiveImageLoad(record);
    if (record->File) PlainFileClose(record->File);
    TrackedFree(record->Image);
    TrackedFree(record->Block);
    std::memset(record, 0, sizeof *record);
    return 0;
}

// -------------------------------------------------------------- the table
ArchiveRecord* ArchiveAt(int index) {
    if (index < 0 || index >= ARCHIVE_TABLE_SIZE || !ArchiveTable.Slots[index]) return nullptr;
    return &ArchiveTable.Slots[index]->Archive;
}

// Only the count drops, never below 0; the archive stays open until CloseArchivesWithoutUsers,
// which OpenArchiveByPath runs when the table is full.
void ReleaseArchiveUse(int index) {
    if (index < 0 || index >= ARCHIVE_TABLE_SIZE || !ArchiveTable.Slots[index]) return;
    if (ArchiveTable.Slots[index]->UserCount > 0) --ArchiveTable.Slots[index]->UserCount;
}

// Answers a slot index or -1. A path already open, matched by exact strcmp, is shared whatever
// wholeImage asks: its UserCount rises and its index returns.
int OpenArchiveByPath(int hint, const char* path, int wholeImage, int asyncFlag) {
    ArchiveTableState& t = ArchiveTable;
    if (hint >= 0 && hint < ARCHIVE_TABLE_SIZE && t.Slots[hint] &&
        std::strcmp(t.Slots[hint]->Path, path) == 0) {
        ++t.Slots[hint]->UserCount;
        return hint;
    }
    int empty = -1;
    // The scan stops after Count occupied slots, so empty holds the last gap before them: with
    // slots 0 and 3 used it visits 0 to 3 and leaves empty at 2.
    for (int i = 0, seen = 0; i < ARCHIVE_TABLE_SIZE && seen < t.Count; ++i) {
        if (!t.Slots[i]) {
            empty = i;
            continue;
        }
        ++seen;
        if (std::strcmp(t.Slots[i]->Path, path) == 0) {
            ++t.Slots[i]->UserCount;
            return i;
        }
    }
    if (std::strlen(path) >= ARCHIVE_PATH_BYTES) return -1;
    if (t.Count >= ARCHIVE_TABLE_SIZE) {
        CloseArchivesWithoutUsers();
        if (t.Count >= ARCHIVE_TABLE_SIZE) return -1;
        empty = -1;
    }
    // Count is below the table size here, so a null slot exists: with slots 0 and 1 used the scan
    // left empty at -1 and this finds 2.
    if (empty < 0)
        for (empty = 0; t.Slots[empty]; ++empty) {}
    // The record is opened in its slot: a pending whole-image read keeps
    // pointing into it.
    auto* slot = static_cast<ArchiveSlot*>(TrackedAllocZero(sizeof(ArchiveSlot)));
    if (!slot) return -1;
    const char* keyText = ArchiveKeySetting.TextOn ? ArchiveKeySetting.Text : nullptr;
    int opened = wholeImage == 1 ? OpenArchiveToMemory(&slot->Archive, path, keyText, asyncFlag)
                                 : OpenArchiveStreamed(&slot->Archive, path, keyText);
    if (opened != 0) {
        TrackedFree(slot);
        return -1;
    }
    slot->UserCount = 1;
    FormatString(slot->Path, sizeof slot->Path, "%s", path);
    t.Slots[empty] = slot;
    ++t.Count;
    return empty;
}

// Each slot with UserCount 0 is closed and freed; ArchiveAt answers null for its index afterwards.
int CloseArchivesWithoutUsers() {
    ArchiveTableState& t = ArchiveTable;
    for (int i = 0; i < ARCHIVE_TABLE_SIZE; ++i) {
        ArchiveSlot* slot = t.Slots[i];
        if (!slot || slot->UserCount > 0) continue;
        CloseArchive(&slot->Archive);
        TrackedFree(slot);
        t.Slots[i] = nullptr;
        --t.Count;
    }
    return 0;
}

// -------------------------------------------------------- checked records
const std::uint8_t* ArchiveDirectoryAt(const ArchiveRecord* record, std::uint32_t offset) {
    // offset is measured from the directory table and tested by subtraction so a large offset
    // cannot wrap; a record that would run past the block is refused.
    if (offset > record->DirectoryTableBytes ||
        record->DirectoryTableBytes - offset < static_cast<std::uint32_t>(ARCHIVE_DIRECTORY_RECORD_BYTES))
        return nullptr;
    return record->DirectoryTable + offset;
}

// When a nonzero count is answered, every entry lies inside the file table, so
// ArchiveDirectoryEntry needs no check of its own.
std::uint32_t ArchiveDirectoryEntryCount(const ArchiveRecord* record, const std::uint8_t* directory) {
    const std::uint32_t count = LoadU32(directory + ARCHIVE_DIRECTORY_ENTRY_COUNT);
    // An empty directory's first entry is never read: writers leave it
    // anything (0xFFFFFFFF among them).
    if (count == 0) return 0;
    const std::uint32_t first = LoadU32(directory + ARCHIVE_DIRECTORY_FIRST_ENTRY);
    const auto entryBytes = static_cast<std::uint64_t>(ArchiveEntryBytes(record->Header.Version));
    // The 64-bit product cannot wrap: with 1000 file-table bytes, first at 900 and 40-byte
    // entries, a count of 3 needs 120 where 100 remain, so the directory reads as empty.
    if (first > record->FileTableBytes || count * entryBytes > record->FileTableBytes - first) {
        LogBrokenDirectory(record);
        return 0;
    }
    return count;
}

const std::uint8_t* ArchiveDirectoryEntry(const ArchiveRecord* record, const std::uint8_t* directory,
                                          std::uint32_t k) {
    const std::uint32_t first = LoadU32(directory + ARCHIVE_DIRECTORY_FIRST_ENTRY);
    return record->FileTable + first +
           static_cast<std::size_t>(k) * ArchiveEntryBytes(record->Header.Version);
}

// At the name offset lie a 16-bit length in 4-byte words, a 16-bit check sum at +2 and the search
// name from +4; at most 65535 words keeps the sum from wrapping.
const std::uint8_t* ArchiveEntrySearchName(const ArchiveRecord* record, const std::uint8_t* entry,
                                           std::uint16_t* lengthWords) {
    const std::uint32_t blockSize = record->Header.DirectoryBlockSize;
    const std::uint32_t at = LoadU32(entry + ARCHIVE_ENTRY_NAME_OFFSET);
    if (at > blockSize || blockSize - at < 4) return nullptr;
    const std::uint16_t words = LoadU16(record->NameTable + at);
    if (4u + 4u * words > blockSize - at) return nullptr;
    if (lengthWords) *lengthWords = words;
    return record->NameTable + at;
}

const char* ArchiveEntryStoredName(const ArchiveRecord* record, const std::uint8_t* entry) {
    std::uint16_t words = 0;
    const std::uint8_t* name = ArchiveEntrySearchName(record, entry, &words);
    if (!name) return nullptr;
    const std::uint8_t* stored = name + 4 + 4u * words;
    const std::uint8_t* blockEnd = record->NameTable + record->Header.DirectoryBlockSize;
    // A name a find can report: NUL-terminated within the block and 259 bytes.
    std::size_t limit = static_cast<std::size_t>(blockEnd - stored);
    if (limit > MAX_PATH) limit = MAX_PATH;
    if (!std::memchr(stored, 0, limit)) return nullptr;
    return reinterpret_cast<const char*>(stored);
}

// Length, then check sum, then name bytes. An unreadable name logs the directory as broken and
// counts as no match, so the search goes on.
bool ArchiveEntryMatches(const ArchiveRecord* record, const std::uint8_t* entry, const ArchiveNameKey& key) {
    std::uint16_t words = 0;
    const std::uint8_t* name = ArchiveEntrySearchName(record, entry, &words);
    if (!name) {
        LogBrokenDirectory(record);
        return false;
    }
    return words == key.Length && LoadU16(name + 2) == key.CheckSum &&
           std::memcmp(name + 4, key.SearchName, 4u * words) == 0;
}

// ------------------------------------------------------------ directories
static bool IsDirectoryEntry(const std::uint8_t* entry) {
    return (LoadU32(entry + ARCHIVE_ENTRY_ATTRIBUTES) & ARCHIVE_DIRECTORY_ATTRIBUTE) != 0;
}

// Only directory entries of CurrentDirectory are searched, first match winning; CurrentDirectory
// changes only on success, and not found answers -1.
int EnterArchiveSubdirectory(ArchiveRecord* record, const ArchiveNameKey& key) {
    const std::uint8_t* dir = record->CurrentDirectory;
    const std::uint32_t count = ArchiveDirectoryEntryCount(record, dir);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint8_t* entry = ArchiveDirectoryEntry(record, dir, k);
        if (!IsDirectoryEntry(entry) || !ArchiveEntryMatches(record, entry, key)) continue;
        const std::uint8_t* target = ArchiveDirectoryAt(record, LoadU32(entry + ARCHIVE_ENTRY_DATA_ADDRESS));
        if (!target) return LogBrokenDirectory(record);
        record->CurrentDirectory = target;
        return 0;
    }
    return -1;
}

// Only the whole paths ".", "\" and ".." are special. On failure restore 1 returns to the starting
// directory, any other value leaves the deepest one reached; keyOut gets the last component's key.
int ChangeArchiveDirectory(ArchiveRecord* record, const char* path, int restore, ArchiveNameKey* keyOut) {
    CompleteArchiveImageLoad(record);
    if (std::strcmp(path, ".") == 0) return 0;
    if (std::strcmp(path, "\\") == 0) {
        record->CurrentDirectory = record->DirectoryTable;
        return 0;
    }
    if (std::strcmp(path, "..") == 0) {
        const std::uint32_t parent = LoadU32(record->CurrentDirectory + ARCHIVE_DIRECTORY_PARENT);
        if (parent == ARCHIVE_NO_PARENT) return -1;
        const std::uint8_t* target = ArchiveDirectoryAt(record, parent);
        if (!target) return LogBrokenDirectory(record);
        record->CurrentDirectory = target;
        return 0;
    }
    ArchiveNameKey key;
    const std::uint8_t* saved = record->CurrentDirectory;
    const char* p = path;
    for (;;) {
        int taken = 0;
        MakeArchiveNameKey(p, &key, &taken);
        // A zero-length component at a backslash is a leading separator: "\a\b" restarts at the
        // root and then skips the backslash.
        if (taken == 0 && *p == '\\') {
            record->CurrentDirectory = record->DirectoryTable;
        } else if (EnterArchiveSubdirectory(record, key) != 0) {
            if (restore == 1) record->CurrentDirectory = saved;
            if (keyOut) *keyOut = key;
            return -1;
        }
        p += taken;
        // A trailing separator ends the walk: for "a\b\" the loop enters a, skips the backslash,
        // enters b and stops at the final one.
        if (*p == 0 || (*p == '\\' && p[1] == 0)) break;
        ++p;  // the backslash
    }
    if (keyOut) *keyOut = key;
    return 0;
}

// The caller's CurrentDirectory is restored on every return, so a lookup never moves it; only
// non-directory entries match.
const std::uint8_t* FindArchiveEntry(const char* path, ArchiveRecord* record) {
    const std::uint8_t* saved = record->CurrentDirectory;
    // The directory part must exist as a whole; only the last component names
    // the file, so "missing\x" never finds a file called "missing".
    const char* lastSeparator = nullptr;
    for (const char* p = path; *p; ++p) {
        // A Shift JIS lead byte takes the next byte with it, so a trail byte equal to a backslash
        // is no separator; a lead byte at the end counts as ordinary.
        if (IsShiftJisLeadByte(static_cast<unsigned char>(*p)) && p[1]) {
            ++p;
            continue;
        }
        if (*p == '\\') lastSeparator = p;
    }
    const char* name = path;
    if (lastSeparator) {
        char directory[ARCHIVE_PATH_BYTES];
        std::size_t n = static_cast<std::size_t>(lastSeparator - path);
        if (n >= sizeof directory) return nullptr;
        if (n == 0) {
            directory[0] = '\\';
            n = 1;
        } else {
            std::memcpy(directory, path, n);
        }
        directory[n] = 0;
        if (ChangeArchiveDirectory(record, directory, 0, nullptr) != 0) {
            record->CurrentDirectory = saved;
            return nullptr;
        }
        name = lastSeparator + 1;
    }
    ArchiveNameKey key;
    MakeArchiveNameKey(name, &key, nullptr);
    const std::uint8_t* found = nullptr;
    const std::uint8_t* dir = record->CurrentDirectory;
    const std::uint32_t count = ArchiveDirectoryEntryCount(record, dir);
    for (std::uint32_t k = 0; k < count && !found; ++k) {
        const std::uint8_t* entry = ArchiveDirectoryEntry(record, dir, k);
        if (!IsDirectoryEntry(entry) && ArchiveEntryMatches(record, entry, key)) found = entry;
    }
    record->CurrentDirectory = saved;
    return found;
}
