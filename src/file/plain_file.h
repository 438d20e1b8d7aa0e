// Plain files: read directly on the caller's thread, or through a reader
// thread of their own (asynchronous reads, optional 128 KiB read-ahead).
// Also the plain finds, current directory, path canonicalisation and the
// temporary file of the movie opener.
#pragma once

#include "file/file_access.h"
#include "platform/kernel/win32.h"

constexpr int READER_CACHE_BYTES = 0x20000;

enum ReaderCommand : int {
    kReaderOpen = 0,
    kReaderCloseFile = 1,
    kReaderRead = 2,
    kReaderSeek = 3,
    kReaderExit = 4,
};

// How the reader thread waits for its next command, which tells a poster
// whether a read it hands over must signal the command event.
enum ReaderWait : int {
    kReaderAwake = 0,     // looking for commands between yields: a signal costs nothing
    kReaderNapping = 1,   // short timed waits while reads keep coming: it looks by itself
    kReaderSleeping = 2,  // waiting until signalled: every command must signal
};

// Shared with the reader thread. The main thread writes the command fields
// only while the done event is set and before it sets the command event; the
// thread writes them only between taking a command and setting the done
// event. A posted command is served by whoever claims it first: the thread,
// or, for a read, a caller that would otherwise wait for it. The thread's
// file handle and the cache belong to whoever holds `Lock`: the thread while
// it acts on a command or reads ahead, the calling thread while it serves a
// read itself.
struct ReaderCommandBlock {
    DWORD ThreadId;
    HANDLE Thread;
    HANDLE File;          // the thread's own handle; null while none is open
    HANDLE CommandEvent;  // manual reset, created clear
    HANDLE DoneEvent;     // manual reset, created set
    int Command;
    int CommandTaken;  // the posted command has been claimed (atomically: see ClaimCommand)
    int ThreadEnded;
    int OpenFailed;
    const char* FileName;  // the caller's path, read only by the open command, which the opener waits for
    void* ReadDestination;
    int ReadOffset;
    int ReadLength;    // bytes wanted
    int ReadDone;      // bytes delivered in all by a read, cache included
    int* ReadDoneOut;  // where the thread stores that count (ReadDone by default)
    int SeekPosition;
    std::uint8_t* Cache;  // READER_CACHE_BYTES, null without the cache flag
    int CacheOffset;
    int CacheFill;
    int CacheStart;     // where the valid bytes begin in the cache
    DWORD IdleSliceMs;  // read-ahead slice while waiting for a command
    CRITICAL_SECTION Lock;
    int LockReady;
    int FilePointer;  // where the thread's file handle stands; -1 unknown (under the lock)
    int Posted;       // a command handed over and not yet seen done (the main thread's own)
    int PostCount;    // commands handed over so far (written by the main thread, read atomically)
    int ThreadWait;   // how the thread waits for a command: a ReaderWait (atomically)
};

struct PlainFileRecord {
    HANDLE File;  // direct files only
    int Threaded;
    int CacheFlag;
    int AsyncFlag;
    int EndFlag;
    int Position;
    int FileSize;
    ReaderCommandBlock Block;
};

// The read-ahead slice of new reader threads: 100 ms. Tests shorten it.
extern DWORD ReaderIdleSliceMs;
// Called on a reader thread after each read-ahead with the bytes now cached,
// so a test can wait for the cache instead of sleeping. Install it before
// opening a file and remove it after closing it.
using ReaderCacheObserver = void (*)(int cacheFill);
void SetReaderCacheObserver(ReaderCacheObserver observer);

// On records: the archive reader uses these directly.
PlainFileRecord* PlainFileOpen(const char* path, int cacheFlag, int reserved, int asyncFlag);
int PlainFileClose(PlainFileRecord* file);
int PlainFileTell(PlainFileRecord* file);
int PlainFileSeek(PlainFileRecord* file, int offset, int origin);
int PlainFileRead(void* buffer, int size, int count, PlainFileRecord* file);
int PlainFileEof(PlainFileRecord* file);
int PlainFileIdle(PlainFileRecord* file);
// Blocks until the last posted command has finished.
void WaitPlainFileIdle(PlainFileRecord* file);
// Posts a read of up to `bytes` at the position of a threaded file without
// waiting; once the file is idle, *delivered holds the bytes that arrived.
// Several parties may share one file, so each keeps its own count. Answers
// the bytes posted (cut at the end of the file).
int PlainFilePostRead(PlainFileRecord* file, void* buffer, int bytes, int* delivered);
// Reads up to `bytes` at the position and waits for them, whatever the flags:
// on a threaded file the calling thread serves the read itself once the
// reader thread is idle, under the same cache rules, so a waiting read costs
// no hand-over between threads. Answers the bytes read; the position
// advances by them.
int PlainFileReadNow(PlainFileRecord* file, void* buffer, int bytes);
// The bytes the read-ahead cache holds now (0 without a cache).
int PlainFileCachedBytes(PlainFileRecord* file);

int PlainSetDirectory(const char* path);
int PlainGetDirectory(char* buffer);
int PlainFindFirst(const char* pattern, FileInfoRecord* info);
int PlainFindNext(int findHandle, FileInfoRecord* info);
int PlainFindClose(int findHandle);

// The plain set's handles: indexes into a table of records (never 0).
PlainFileRecord* PlainFileFromHandle(int handle);

void FillFindFileInfo(const WIN32_FIND_DATAA* data, FileInfoRecord* info);
// `out` holds MAX_PATH bytes. -1 for an empty component or a result too long.
int CanonicalizePath(const char* path, char* out, const char* base);
// A new, empty file open for writing in the temporary directory; null on failure.
HANDLE CreateTempFileForWrite(char* pathOut, std::size_t pathSize);

DWORD PlainFileReaderThread(void* block);
