// The replaceable file-access set every engine read goes through, the stream
// sets that decoders read with, and memory streams.
//
// File and find handles are ints. A file handle is never 0 (open answers 0 on
// failure); a find handle is never -1. The archive-aware set's file handles
// have the top four bits set, so they are negative as signed numbers: test
// them against 0, never for sign.
#pragma once

#include <cstdint>

#include "platform/kernel/win32.h"
#include "system/services/clock.h"

// What a find reports about one directory entry.
struct FileInfoRecord {
    char Name[MAX_PATH];       // without its directory, NUL-terminated
    int DirFlag;               // 1 for a directory
    std::uint64_t Size;        // stored little-endian: low 32 bits first
    DateRecord CreationTime;   // local time
    DateRecord LastWriteTime;  // local time
};

// Where a seek counts its offset from, in every set and stream.
constexpr int SEEK_FROM_START = 0;
constexpr int SEEK_FROM_CURRENT = 1;
constexpr int SEEK_FROM_END = 2;
// The position a seek's offset is added to; any other origin counts as the start.
inline long long SeekOriginPosition(int origin, long long position, long long size) {
    return origin == SEEK_FROM_CURRENT ? position : origin == SEEK_FROM_END ? size : 0;
}

// Twelve slots, in this order.
struct FileAccessFunctions {
    int (*Open)(const char* path, int cacheFlag, int reserved, int asyncFlag);
    int (*Close)(int handle);
    int (*Tell)(int handle);
    int (*Seek)(int handle, int offset, int origin);
    int (*Read)(void* buffer, int size, int count, int handle);
    int (*Eof)(int handle);
    int (*Idle)(int handle);
    int (*SetDirectory)(const char* path);
    int (*GetDirectory)(char* buffer);
    int (*FindFirst)(const char* pattern, FileInfoRecord* info);
    int (*FindNext)(int findHandle, FileInfoRecord* info);
    int (*FindClose)(int findHandle);
};

// Six slots, in this order. The handle is whatever the set expects: a file
// handle for the file stream set, a MemoryStream for the memory set.
struct StreamFunctions {
    int (*Tell)(void* handle);
    int (*Seek)(void* handle, int offset, int origin);
    int (*Read)(void* buffer, int size, int count, void* handle);
    int (*Eof)(void* handle);
    int (*Idle)(void* handle);
    int (*Close)(void* handle);
};

// One open stream and the functions that read it, as image readers and sound
// converters take it: they call through the copied set and never close the
// stream themselves.
struct StreamAccess {
    StreamFunctions Functions;
    void* Handle;
};

// A stream over bytes the caller keeps alive until the stream is closed.
struct MemoryStream {
    const void* Data;
    int Size;
    int Position;  // 0 to Size
    int EndFlag;   // set by a read at the end, cleared by reads and seeks
};

// ---------------------------------------------------------------- the sets
extern const FileAccessFunctions PlainFileAccessFunctions;
extern const FileAccessFunctions ArchiveFileAccessFunctions;
// The active set; the archive-aware one from program load on.
extern FileAccessFunctions ActiveFileAccess;

// 1 makes SetFileAccessFunctions(null) install the plain set. Nothing in the
// engine sets it.
extern int UsePlainFileAccess;

// Copies a set into the active one; null picks a built-in set. Returns 0.
int SetFileAccessFunctions(const FileAccessFunctions* set);

// Dispatchers: slots 0 to 8 of the active set, arguments passed on unchanged.
int FileAccessOpen(const char* path, int cacheFlag, int reserved, int asyncFlag);
int FileAccessClose(int handle);
int FileAccessTell(int handle);
int FileAccessSeek(int handle, int offset, int origin);
int FileAccessRead(void* buffer, int size, int count, int handle);
int FileAccessEof(int handle);
int FileAccessIdle(int handle);
int FileAccessSetDirectory(const char* path);
int FileAccessGetDirectory(char* buffer);
// The current directory whatever its length, for the engine's own records
// that must find it again (the start-up directory, the directory kept
// around reloading graphs): the active set's answer, or the system's when
// that set's buffer cannot hold it. False, with an empty text, when neither
// can give it.
bool FileAccessGetFullDirectory(char (&buffer)[FULL_PATH_MAX]);

// --------------------------------------------------------------- streams
// Decoders take a stream set with a handle. The file stream set forwards to
// the dispatchers and carries the file handle in its void* argument.
inline void* FileHandleToStream(int handle) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(handle)));
}
inline int StreamToFileHandle(void* stream) {
    return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stream)));
}

extern StreamFunctions FileStreamFunctions;
extern StreamFunctions MemoryStreamFunctions;
StreamFunctions* GetFileStreamFunctions();
StreamFunctions* GetMemoryStreamFunctions();
// Engine start-up stores the built-in contents into both sets again.
int InstallStreamFunctions();

MemoryStream* OpenMemStream(const void* data, int size);
int CloseMemStream(void* stream);
int MemStreamTell(void* stream);
int MemStreamSeek(void* stream, int offset, int origin);
// Whole elements read. A last partial element is copied but not counted.
int MemStreamRead(void* buffer, int size, int count, void* stream);
int MemStreamEof(void* stream);
int MemStreamIdle(void* stream);
