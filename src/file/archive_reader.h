// Reading MVA archives: the table of open archives, directory walks, entry
// lookup and member streams. Every record read from an archive is checked
// against the directory block and the file before it is used.
#pragma once

#include <mutex>

#include "file/archive_format.h"
#include "file/plain_file.h"

// Members of one streamed archive share its file. A member may be read on
// another thread than the rest (a movie's decode thread reads its member
// while the main thread reads others), so every positioning and posting of
// a read on an archive file happens under this lock.
extern std::mutex ArchiveFileLock;

struct ArchiveRecord {
    ArchiveHeader Header;
    PlainFileRecord* File;  // streamed: the archive file (reader thread, asynchronous)
    std::uint8_t* Image;    // whole-image mode: the whole file
    std::uint8_t* Block;    // the unscrambled directory block
    const std::uint8_t* FileTable;
    const std::uint8_t* DirectoryTable;
    const std::uint8_t* NameTable;
    std::uint32_t FileTableBytes;       // from the file table to the block's end
    std::uint32_t DirectoryTableBytes;  // from the directory table to the block's end
    const std::uint8_t* CurrentDirectory;
    ArchiveKey Key;
    int WholeImage;
    int FileSize;
    int LoadPending;
    PlainFileRecord* LoadingFile;
    int LoadDelivered;  // bytes of the whole image that arrived
    // The kinds of damage already logged for this archive (ArchiveDamage
    // bits): a program that keeps asking for its files does not grow the log.
    mutable unsigned LoggedDamage;
};

enum ArchiveDamage : unsigned {
    kArchiveDamageDirectory = 1,  // directory records or names out of bounds
    kArchiveDamageMember = 2,     // a member's data out of bounds or malformed
    kArchiveDamageRead = 4,       // the archive file gave less than it holds
    kArchiveDamageTooLarge = 8,   // a member beyond the expansion setting
};
// Logs the kind's line the first time it is met in this archive. Answers -1.
int LogArchiveDamage(const ArchiveRecord* record, ArchiveDamage kind);

constexpr int ARCHIVE_TABLE_SIZE = 512;
// Archive and full paths: as long as the system opens, so data in a deep
// directory is read from its archive like any other.
constexpr int ARCHIVE_PATH_BYTES = FULL_PATH_MAX;

struct ArchiveSlot {
    int UserCount;
    ArchiveRecord Archive;
    char Path[ARCHIVE_PATH_BYTES];
};

// Files that were refused as archives are remembered by the hash of their
// path, so each is logged once, not on every open below its directory.
constexpr int REFUSED_ARCHIVE_MEMORY = 256;

struct ArchiveTableState {
    ArchiveSlot* Slots[ARCHIVE_TABLE_SIZE];
    int Count;
    std::uint64_t RefusedNames[REFUSED_ARCHIVE_MEMORY];
    int RefusedNameCount;  // once full, further names are not logged
};
extern ArchiveTableState ArchiveTable;

// The key setting: an optional key text and the defaults behind it.
struct ArchiveKeySettingState {
    int TextOn;
    char Text[17];
    std::uint8_t Fill[ARCHIVE_KEY_BYTES];
    std::uint8_t FallbackKey[ARCHIVE_KEY_BYTES];
};
constexpr ArchiveKeySettingState DefaultArchiveKeySetting() {
    ArchiveKeySettingState s{};
    for (int i = 0; i < ARCHIVE_KEY_BYTES; ++i) {
        s.Fill[i] = DEFAULT_ARCHIVE_KEY_FILL[i];
        s.FallbackKey[i] = DEFAULT_ARCHIVE_FALLBACK_KEY[i];
    }
    return s;
}
extern ArchiveKeySettingState ArchiveKeySetting;

// The largest member the reader expands into memory, in bytes: a setting (like
// the key, kept across engine start-up), 256 MiB by default. A compressed
// member that would expand to more is refused with a log line before anything
// is allocated for it; stored members are read on demand and not bounded.
constexpr std::uint32_t DEFAULT_ARCHIVE_EXPAND_LIMIT = 256u << 20;
extern std::uint32_t ArchiveExpandLimit;

struct ArchiveMemberStream {
    ArchiveRecord* Archive;
    const std::uint8_t* Entry;
    std::uint8_t* Expanded;
    std::uint8_t* Compressed;
    int EndFlag;
    int Position;
    int AsyncFlag;
    int Pending;  // 0 none, 1 compressed block being read, 2 stored data being read
    int PendingOffset;
    void* PendingDestination;
    int PendingLength;
    int PendingDelivered;  // bytes of the pending read that arrived
    int Size;              // the member's size, checked at open
    int Failed;            // the member's data turned out unreadable: reads give 0
};

// The key of the archive setting (text or built-in fill) through the transform.
void DeriveArchiveKey(ArchiveKey key, const char* keyText);
// Reads at `fileOffset` (-1: the current position) and unscrambles. Answers the
// bytes read; anything short of `byteCount` is a failure for the caller.
int ReadArchiveBytes(int fileOffset, PlainFileRecord* file, void* buffer, int byteCount,
                     const ArchiveKey key);

int OpenArchiveStreamed(ArchiveRecord* record, const char* path, const char* keyText);
int OpenArchiveToMemory(ArchiveRecord* record, const char* path, const char* keyText, int asyncFlag);
int FinishArchiveImageLoad(ArchiveRecord* record);
// Waits for a pending whole-image load and finishes it.
void CompleteArchiveImageLoad(ArchiveRecord* record);
int CloseArchive(ArchiveRecord* record);
int OpenArchiveByPath(int hint, const char* path, int wholeImage, int asyncFlag);
int CloseArchivesWithoutUsers();
void ReleaseArchiveUse(int index);
ArchiveRecord* ArchiveAt(int index);

// Checked access to the directory block; null when a record is out of bounds.
const std::uint8_t* ArchiveDirectoryAt(const ArchiveRecord* record, std::uint32_t offset);
const std::uint8_t* ArchiveDirectoryEntry(const ArchiveRecord* record, const std::uint8_t* directory,
                                          std::uint32_t k);
std::uint32_t ArchiveDirectoryEntryCount(const ArchiveRecord* record, const std::uint8_t* directory);
const char* ArchiveEntryStoredName(const ArchiveRecord* record, const std::uint8_t* entry);
const std::uint8_t* ArchiveEntrySearchName(const ArchiveRecord* record, const std::uint8_t* entry,
                                           std::uint16_t* lengthWords);
bool ArchiveEntryMatches(const ArchiveRecord* record, const std::uint8_t* entry, const ArchiveNameKey& key);

int EnterArchiveSubdirectory(ArchiveRecord* record, const ArchiveNameKey& key);
int ChangeArchiveDirectory(ArchiveRecord* record, const char* path, int restore, ArchiveNameKey* keyOut);
const std::uint8_t* FindArchiveEntry(const char* path, ArchiveRecord* record);

int OpenArchiveMember(ArchiveMemberStream* stream, ArchiveRecord* record, const char* innerPath,
                      int asyncFlag);
int PollArchiveMemberRead(ArchiveMemberStream* stream);
int ReadArchiveMember(ArchiveMemberStream* stream, void* destination, int byteCount);
int SeekArchiveMember(ArchiveMemberStream* stream, int offset, int origin);
int TellArchiveMember(ArchiveMemberStream* stream);
int EofArchiveMember(ArchiveMemberStream* stream);
int CloseArchiveMember(ArchiveMemberStream* stream);
