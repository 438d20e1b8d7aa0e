// The archive-aware file-access set: a path is read from the MVA archive
// named after the shortest directory prefix that opens as one, else from the
// plain file. Also finds inside archives.
#pragma once

#include "file/archive_reader.h"
#include "file/file_access.h"

constexpr int OPEN_FILE_TABLE_SIZE = 512;
constexpr unsigned ARCHIVE_FILE_HANDLE_MARK = 0xF0000000u;

struct OpenFileSlot {
    int Kind;  // 0 plain file, 1 archive member
    PlainFileRecord* PlainFile;
    int ArchiveIndex;
    ArchiveMemberStream Member;
};

struct ArchiveFindRecord {
    ArchiveRecord* Archive;
    char Pattern[MAX_PATH];  // upper case
    const std::uint8_t* Directory;
    int NextIndex;
};

struct FindHandleRecord {
    int Kind;  // 0 file-system find, 1 archive find
    int ArchiveIndex;
    int PlainFind;
    ArchiveFindRecord* ArchiveFind;
};

constexpr int FIND_HANDLE_TABLE_SIZE = 512;

// Process-wide archive state, cleared by InitializeArchiveTables.
struct ArchiveAccessState {
    OpenFileSlot* OpenFiles[OPEN_FILE_TABLE_SIZE];
    int OpenFileCount;
    FindHandleRecord* Finds[FIND_HANDLE_TABLE_SIZE];
    char Extension[64];  // empty means "MVA"
    int ExtensionLength;
    int CachedIndex;  // the archive the last search found
    char CachedPath[ARCHIVE_PATH_BYTES];
    int CachedPrefixLength;  // 0: the cache is empty
};
extern ArchiveAccessState ArchiveAccess;

int ArchiveFileOpen(const char* path, int cacheFlag, int reserved, int asyncFlag);
int ArchiveFileClose(int handle);
int ArchiveFileTell(int handle);
int ArchiveFileSeek(int handle, int offset, int origin);
int ArchiveFileRead(void* buffer, int size, int count, int handle);
int ArchiveFileEof(int handle);
int ArchiveFileIdle(int handle);
int ArchiveSetDirectory(const char* path);
int ArchiveGetDirectory(char* buffer);
int ArchiveFindFirst(const char* pattern, FileInfoRecord* info);
int ArchiveFindNext(int findHandle, FileInfoRecord* info);
int ArchiveFindClose(int findHandle);

int InitializeArchiveTables();
int EndArchiveUse();

// 0 inside an archive (holding one use of it), -1 in none, -2 for a path
// whose full form cannot be made (longer than the system opens, or relative
// to a current directory that cannot be read): refused rather than guessed.
// `archivePath` and `innerPath` (either may be null) hold their sizes; a path
// that does not fit in its buffer is refused with -2.
int ResolveArchivePath(const char* path, int* archiveIndex, char* archivePath, std::size_t archivePathSize,
                       char* innerPath, std::size_t innerPathSize);
// The upper-case canonical full path into ARCHIVE_PATH_BYTES; -1 when it does
// not fit or needs a current directory that cannot be read.
int BuildArchiveFullPath(const char* path, char* out);

// Finds inside archives.
// The directory part and the name of a path, each cut to its buffer's size.
void SplitPathAndFileName(const char* path, char* directoryOut, std::size_t directorySize, char* nameOut,
                          std::size_t nameSize);
int MatchWildcardName(const char* pattern, const char* name);
ArchiveFindRecord* BeginArchiveFind(ArchiveRecord* record, const char* patternPath, FileInfoRecord* info);
int NextArchiveFindMatch(ArchiveFindRecord* find, FileInfoRecord* info);
