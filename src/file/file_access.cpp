/*
 * Routes every file operation through ActiveFileAccess, a table of function pointers that starts
 * as the archive-aware set and that SetFileAccessFunctions replaces as a whole. The FileAccess
 * wrappers call whichever set is current at the time of each call. The stream tables adapt those
 * handle calls to a void* stream interface for generic readers. Memory streams serve reads from a
 * buffer the caller owns, counting whole elements in the way fread does.
 */
#include "file/file_access.h"

#include <cstring>

#include "file/archive_access.h"
#include "file/plain_file.h"
#include "system/services/memory.h"

// The archive-aware set is active from program load on. Initialised from the
// functions themselves, so it is in place before any other static initialiser.
FileAccessFunctions ActiveFileAccess = {ArchiveFileOpen,  ArchiveFileClose,    ArchiveFileTell,
                                        ArchiveFileSeek,  ArchiveFileRead,     ArchiveFileEof,
                                        ArchiveFileIdle,  ArchiveSetDirectory, ArchiveGetDirectory,
                                        ArchiveFindFirst, ArchiveFindNext,     ArchiveFindClose};

// Read only when SetFileAccessFunctions gets null: 1 picks the plain set, any other value the
// archive-aware set.
int UsePlainFileAccess = 0;

// The chosen set is copied into ActiveFileAccess, so the caller's struct need not outlive the
// call; every later FileAccess call uses the copy.
int SetFileAccessFunctions(const FileAccessFunctions* set) {
    if (!set) set = UsePlainFileAccess == 1 ? &PlainFileAccessFunctions : &ArchiveFileAccessFunctions;
    ActiveFileAccess = *set;
    return 0;
}

int FileAccessOpen(const char* path, int cacheFlag, int reserved, int asyncFlag) {
    return ActiveFileAccess.Open(path, cacheFlag, reserved, asyncFlag);
}
int FileAccessClose(int handle) { return ActiveFileAccess.Close(handle); }
int FileAccessTell(int handle) { return ActiveFileAccess.Tell(handle); }
int FileAccessSeek(int handle, int offset, int origin) {
    return ActiveFileAccess.Seek(handle, offset, origin);
}
int FileAccessRead(void* buffer, int size, int count, int handle) {
    return ActiveFileAccess.Read(buffer, size, count, handle);
}
int FileAccessEof(int handle) { return ActiveFileAccess.Eof(handle); }
int FileAccessIdle(int handle) { return ActiveFileAccess.Idle(handle); }
int FileAccessSetDirectory(const char* path) { return ActiveFileAccess.SetDirectory(path); }
int FileAccessGetDirectory(char* buffer) { return ActiveFileAccess.GetDirectory(buffer); }

// When the active set reports an empty directory, the process's current directory is asked
// instead. GetCurrentDirectoryA answers 0 on failure and the needed size when the buffer is too
// small, so only a length from 1 to FULL_PATH_MAX - 1 means the path fit; otherwise the buffer is
// emptied and false is answered.
bool FileAccessGetFullDirectory(char (&buffer)[FULL_PATH_MAX]) {
    buffer[0] = 0;
    FileAccessGetDirectory(buffer);
    if (buffer[0]) return true;
    // Both built-in sets read the process's directory, so the system's
    // answer is the one they would give with room enough.
    const DWORD length = GetCurrentDirectoryA(FULL_PATH_MAX, buffer);
    if (length > 0 && length < FULL_PATH_MAX) return true;
    buffer[0] = 0;
    return false;
}

// ------------------------------------------------------------- stream sets
static int FileStreamTell(void* h) { return FileAccessTell(StreamToFileHandle(h)); }
static int FileStreamSeek(void* h, int offset, int origin) {
    return FileAccessSeek(StreamToFileHandle(h), offset, origin);
}
static int FileStreamRead(void* buffer, int size, int count, void* h) {
    return FileAccessRead(buffer, size, count, StreamToFileHandle(h));
}
static int FileStreamEof(void* h) { return FileAccessEof(StreamToFileHandle(h)); }
static int FileStreamIdle(void* h) { return FileAccessIdle(StreamToFileHandle(h)); }
static int FileStreamClose(void* h) { return FileAccessClose(StreamToFileHandle(h)); }

static constexpr StreamFunctions kFileStreamFunctions = {FileStreamTell, FileStreamSeek, FileStreamRead,
                                                         FileStreamEof,  FileStreamIdle, FileStreamClose};
static constexpr StreamFunctions kMemoryStreamFunctions = {MemStreamTell, MemStreamSeek, MemStreamRead,
                                                           MemStreamEof,  MemStreamIdle, CloseMemStream};
// Writable copies: a caller holding the pointer from GetFileStreamFunctions can patch entries, and
// InstallStreamFunctions puts the defaults back.
StreamFunctions FileStreamFunctions = kFileStreamFunctions;
StreamFunctions MemoryStreamFunctions = kMemoryStreamFunctions;

StreamFunctions* GetFileStreamFunctions() { return &FileStreamFunctions; }
StreamFunctions* GetMemoryStreamFunctions() { return &MemoryStreamFunctions; }

int InstallStreamFunctions() {
    FileStreamFunctions = kFileStreamFunctions;
    MemoryStreamFunctions = kMemoryStreamFunctions;
    return 0;
}

// ----------------------------------------------------------- memory streams
MemoryStream* OpenMemStream(const void* data, int size) {
    auto* stream = static_cast<MemoryStream*>(TrackedAlloc(sizeof(MemoryStream)));
    if (!stream) return nullptr;
    stream->Data = data;
    stream->Size = size < 0 ? 0 : size;
    stream->Position = 0;
    stream->EndFlag = 0;
    return stream;
}

int CloseMemStream(void* stream) {
    TrackedFree(stream);
    return 0;
}

int MemStreamTell(void* stream) { return static_cast<MemoryStream*>(stream)->Position; }

// Computed in long long so base plus offset cannot wrap, then clamped to 0..Size: at 90 of 100,
// seeking 20 from the current position lands at 100. The end flag is cleared even there.
int MemStreamSeek(void* stream, int offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    long long base = SeekOriginPosition(origin, s->Position, s->Size);
    long long target = base + offset;
    if (target > s->Size) target = s->Size;
    if (target < 0) target = 0;
    s->Position = static_cast<int>(target);
    s->EndFlag = 0;
    return 0;
}

// Size 10 at position 4, reading 3 elements of 4: 12 bytes exceed the 6 left, so count becomes 1,
// 4 bytes are copied and 1 is answered. The next such read copies the last 2 bytes and answers 0
// with the end flag set.
int MemStreamRead(void* buffer, int size, int count, void* stream) {
    auto* s = static_cast<MemoryStream*>(stream);
    if (s->Position >= s->Size) {
        s->EndFlag = 1;
        return 0;
    }
    if (count <= 0 || size <= 0) return 0;
    const auto left = static_cast<std::uint64_t>(s->Size - s->Position);
    const auto* from = static_cast<const std::uint8_t*>(s->Data) + s->Position;
    // 64-bit product: size x count never wraps.
    if (static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(count) > left)
        count = static_cast<int>(left / static_cast<std::uint64_t>(size));
    if (count >= 1) {
        std::size_t bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
        std::memcpy(buffer, from, bytes);
        s->Position += static_cast<int>(bytes);
        s->EndFlag = 0;
        return count;
    }
    // Less than one whole element is left: its bytes are copied, but a torn
    // element is no element, so the read reports 0 and the end is reached.
    std::memcpy(buffer, from, static_cast<std::size_t>(left));
    s->Position = s->Size;
    s->EndFlag = 1;
    return 0;
}

// The flag is set only by a read that reaches the end, so seeking to the end alone still answers
// 0.
int MemStreamEof(void* stream) { return static_cast<MemoryStream*>(stream)->EndFlag; }
int MemStreamIdle(void*) { return 1; }
