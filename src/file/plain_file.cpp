#include "file/plain_file.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "system/services/log.h"
#include "system/services/memory.h"

DWORD ReaderIdleSliceMs = 100;

namespace {
std::atomic<ReaderCacheObserver> g_ReaderCacheObserver{nullptr};
}  // namespace

void SetReaderCacheObserver(ReaderCacheObserver observer) { g_ReaderCacheObserver.store(observer); }

static void FreeThreadedParts(PlainFileRecord* file) {
    ReaderCommandBlock& b = file->Block;
    if (b.Thread) {
        // The thread is the last user of the events and of the record.
        WaitForSingleObject(b.Thread, INFINITE);
        CloseHandle(b.Thread);
    }
    if (b.CommandEvent) CloseHandle(b.CommandEvent);
    if (b.DoneEvent) CloseHandle(b.DoneEvent);
    TrackedFree(b.Cache);
    TrackedFree(file);
}

// A command never overtakes the previous one: wait until it is done, then
// fill the block and hand it over.
static void WaitForReader(ReaderCommandBlock& b) { WaitForSingleObject(b.DoneEvent, INFINITE); }
static void HandOver(ReaderCommandBlock& b, int command) {
    b.Command = command;
    ResetEvent(b.DoneEvent);
    SetEvent(b.CommandEvent);
}

PlainFileRecord* PlainFileOpen(const char* path, int cacheFlag, int /*reserved*/, int asyncFlag) {
    auto* file = static_cast<PlainFileRecord*>(TrackedAllocZero(sizeof(PlainFileRecord), __FILE__, __LINE__));
    if (!file) return nullptr;
    file->CacheFlag = cacheFlag;
    file->AsyncFlag = asyncFlag;
    file->Threaded = cacheFlag || asyncFlag;
    if (std::strlen(path) >= sizeof file->Block.FileName) {  // over-long paths are refused
        TrackedFree(file);
        return nullptr;
    }
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        TrackedFree(file);
        return nullptr;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(h, &high);
    if ((size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0 || size > INT_MAX) {
        CloseHandle(h);  // positions are ints: larger files cannot be read
        TrackedFree(file);
        return nullptr;
    }
    file->FileSize = static_cast<int>(size);
    if (!file->Threaded) {
        file->File = h;
        return file;
    }
    CloseHandle(h);

    ReaderCommandBlock& b = file->Block;
    if (cacheFlag) {
        b.Cache = static_cast<std::uint8_t*>(TrackedAlloc(READER_CACHE_BYTES, __FILE__, __LINE__));
        if (!b.Cache) {
            TrackedFree(file);
            return WriteLog("ファイル読み込みキャッシュ用メモリの確保に失敗しました\n"), nullptr;
        }
    }
    b.CommandEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    b.DoneEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    b.IdleSliceMs = ReaderIdleSliceMs;
    std::strcpy(b.FileName, path);
    b.Command = kReaderOpen;
    if (b.CommandEvent && b.DoneEvent)
        b.Thread = CreateThread(nullptr, 0, PlainFileReaderThread, &b, 0, &b.ThreadId);
    if (!b.Thread) {
        FreeThreadedParts(file);
        return WriteLog("ファイルアクセス専用スレッドの作成に失敗しました\n"), nullptr;
    }
    HandOver(b, kReaderOpen);
    WaitForReader(b);
    if (b.OpenFailed) {
        FreeThreadedParts(file);
        return WriteLog("ファイルのオープンに失敗しました\n"), nullptr;
    }
    return file;
}

int PlainFileClose(PlainFileRecord* file) {
    if (!file->Threaded) {
        BOOL closed = CloseHandle(file->File);
        TrackedFree(file);
        return closed ? 0 : -1;
    }
    ReaderCommandBlock& b = file->Block;
    WaitForReader(b);
    HandOver(b, kReaderExit);
    WaitForReader(b);
    FreeThreadedParts(file);
    return 0;
}

int PlainFileTell(PlainFileRecord* file) { return file->Position; }

int PlainFileSeek(PlainFileRecord* file, int offset, int origin) {
    long long base = origin == 1 ? file->Position : origin == 2 ? file->FileSize : 0;
    long long target = base + offset;
    if (target < 0 || target > INT_MAX) return -1;
    if (file->Threaded && file->Block.Cache) {
        // Without a cache the thread has nothing to do for a seek: every read
        // command carries its own offset, so no hand-off is spent on it.
        ReaderCommandBlock& b = file->Block;
        WaitForReader(b);
        b.SeekPosition = static_cast<int>(target);
        HandOver(b, kReaderSeek);
    } else if (!file->Threaded && SetFilePointer(file->File, static_cast<LONG>(target), nullptr,
                                                 FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return -1;
    }
    file->Position = static_cast<int>(target);
    file->EndFlag = 0;
    return 0;
}

int PlainFileRead(void* buffer, int size, int count, PlainFileRecord* file) {
    if (size <= 0 || count <= 0) return 0;
    if (file->Position >= file->FileSize) {
        file->EndFlag = 1;
        return 0;
    }
    const auto left = static_cast<std::uint64_t>(file->FileSize - file->Position);
    if (static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(count) > left) {
        count = static_cast<int>(left / static_cast<std::uint64_t>(size));
        if (count == 0) {
            file->EndFlag = 1;
            return 0;
        }
    }
    const int bytes = size * count;  // at most `left`, so it fits
    if (file->Threaded) {
        ReaderCommandBlock& b = file->Block;
        PlainFilePostRead(file, buffer, bytes, nullptr);
        // Asynchronous: the data arrives later; the caller polls the idle test.
        if (file->AsyncFlag) return count;
        WaitForReader(b);
        file->Position -= bytes - b.ReadDone;  // a short read advances by what was read
        return b.ReadDone / size;
    }
    DWORD got = 0;
    if (!ReadFile(file->File, buffer, static_cast<DWORD>(bytes), &got, nullptr)) got = 0;
    if (got > static_cast<DWORD>(bytes)) got = static_cast<DWORD>(bytes);
    // A short read advances by what was read, so the position stays where
    // the system's file pointer is.
    file->Position += static_cast<int>(got);
    return static_cast<int>(got) / size;
}

int PlainFileEof(PlainFileRecord* file) { return file->EndFlag ? -1 : 0; }

int PlainFileIdle(PlainFileRecord* file) {
    if (!file->Threaded) return 1;
    return WaitForSingleObject(file->Block.DoneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

void WaitPlainFileIdle(PlainFileRecord* file) {
    if (file->Threaded) WaitForReader(file->Block);
}

int PlainFilePostRead(PlainFileRecord* file, void* buffer, int bytes, int* delivered) {
    const int left = file->FileSize - file->Position;
    if (bytes > left) bytes = left;
    if (bytes <= 0 || !file->Threaded) return 0;
    ReaderCommandBlock& b = file->Block;
    WaitForReader(b);
    b.ReadDestination = buffer;
    b.ReadOffset = file->Position;
    b.ReadLength = bytes;
    b.ReadDoneOut = delivered ? delivered : &b.ReadDone;
    *b.ReadDoneOut = 0;
    HandOver(b, kReaderRead);
    file->Position += bytes;
    return bytes;
}

// ---------------------------------------------------------- reader thread
// The valid cache bytes start at `cacheStart`; consumed bytes are moved out
// only when read-ahead needs the room, not on every read.
static void ReadAhead(ReaderCommandBlock& b, int& cacheStart) {
    if (cacheStart + b.CacheFill >= READER_CACHE_BYTES) {
        std::memmove(b.Cache, b.Cache + cacheStart, static_cast<std::size_t>(b.CacheFill));
        cacheStart = 0;
    }
    DWORD want = static_cast<DWORD>(READER_CACHE_BYTES - cacheStart - b.CacheFill);
    if (SetFilePointer(b.File, b.CacheOffset + b.CacheFill, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return;
    DWORD got = 0;
    if (ReadFile(b.File, b.Cache + cacheStart + b.CacheFill, want, &got, nullptr) && got <= want)
        b.CacheFill += static_cast<int>(got);
    if (ReaderCacheObserver observer = g_ReaderCacheObserver.load()) observer(b.CacheFill);
}

static void ServeRead(ReaderCommandBlock& b, int& cacheStart) {
    auto* destination = static_cast<std::uint8_t*>(b.ReadDestination);
    int done = 0;
    if (b.Cache && b.ReadOffset == b.CacheOffset && b.CacheFill != 0) {
        int n = b.ReadLength < b.CacheFill ? b.ReadLength : b.CacheFill;
        std::memcpy(destination, b.Cache + cacheStart, static_cast<std::size_t>(n));
        destination += n;
        b.ReadOffset += n;
        b.CacheOffset += n;
        b.ReadLength -= n;
        b.CacheFill -= n;
        cacheStart = b.CacheFill ? cacheStart + n : 0;
        done = n;
    }
    if (b.ReadLength != 0) {
        DWORD got = 0;
        if (SetFilePointer(b.File, b.ReadOffset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !ReadFile(b.File, destination, static_cast<DWORD>(b.ReadLength), &got, nullptr) ||
            got > static_cast<DWORD>(b.ReadLength))
            got = 0;
        b.ReadLength = static_cast<int>(got);
        done += static_cast<int>(got);
        if (b.Cache) {
            b.CacheOffset = b.ReadOffset + static_cast<int>(got);
            b.CacheFill = 0;
            cacheStart = 0;
        }
    }
    *b.ReadDoneOut = done;
}

DWORD PlainFileReaderThread(void* parameter) {
    auto& b = *static_cast<ReaderCommandBlock*>(parameter);
    int cacheStart = 0;
    for (;;) {
        DWORD wait = WaitForSingleObject(b.CommandEvent, b.Cache ? b.IdleSliceMs : INFINITE);
        if (wait == WAIT_TIMEOUT) {
            if (b.File && b.CacheFill < READER_CACHE_BYTES) ReadAhead(b, cacheStart);
            continue;
        }
        if (wait != WAIT_OBJECT_0) break;  // the events are gone: nothing more can be served
        ResetEvent(b.CommandEvent);
        ResetEvent(b.DoneEvent);
        switch (b.Command) {
        case kReaderOpen:
            b.File = CreateFileA(b.FileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
            if (b.File == INVALID_HANDLE_VALUE) {
                b.File = nullptr;
                b.OpenFailed = 1;
                b.ThreadEnded = 1;
                SetEvent(b.DoneEvent);
                return 1;
            }
            break;
        case kReaderCloseFile:
            if (b.File) CloseHandle(b.File);
            b.File = nullptr;
            break;
        case kReaderRead: ServeRead(b, cacheStart); break;
        case kReaderSeek:
            SetFilePointer(b.File, b.SeekPosition, nullptr, FILE_BEGIN);
            if (b.Cache) {
                b.CacheOffset = b.SeekPosition;
                b.CacheFill = 0;
                cacheStart = 0;
            }
            break;
        case kReaderExit:
            if (b.File) CloseHandle(b.File);
            b.File = nullptr;
            b.ThreadEnded = 1;
            SetEvent(b.DoneEvent);
            return 1;
        default: break;
        }
        SetEvent(b.DoneEvent);
    }
    b.ThreadEnded = 1;
    SetEvent(b.DoneEvent);
    return 1;
}
