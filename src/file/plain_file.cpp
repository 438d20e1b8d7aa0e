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
    if (b.LockReady) DeleteCriticalSection(&b.Lock);
    TrackedFree(b.Cache);
    TrackedFree(file);
}

// The file and the cache, for whoever serves a request: the reader thread or
// the calling thread.
class HeldBlock {
public:
    explicit HeldBlock(ReaderCommandBlock& b) : b_(b) { EnterCriticalSection(&b_.Lock); }
    ~HeldBlock() { LeaveCriticalSection(&b_.Lock); }
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;

private:
    ReaderCommandBlock& b_;
};

static int ServeRead(ReaderCommandBlock& b, void* destination, int offset, int length);

// Claims the posted command: true for exactly one of the reader thread and a
// caller that waits for it.
static bool ClaimCommand(ReaderCommandBlock& b) {
    int open = 0;
    return std::atomic_ref<int>(b.CommandTaken).compare_exchange_strong(open, 1, std::memory_order_acq_rel);
}

// Either thread looks for what it waits for between yields of the processor
// this many times before it sleeps on the event: a command takes the thread
// microseconds, and a caller posts the next one soon after, both less than a
// sleep and a wake-up between processors cost; where the two threads share
// one processor, each yield lets the other one run.
constexpr int kYieldsBeforeSleep = 32;

// Whether a command is posted and not yet claimed. Sequentially consistent,
// like the poster's publishing store and the thread's ThreadWait stores: see
// HandOver.
static bool CommandWaiting(ReaderCommandBlock& b) {
    return std::atomic_ref<int>(b.CommandTaken).load(std::memory_order_seq_cst) == 0;
}

static int PostCount(ReaderCommandBlock& b) {
    return std::atomic_ref<int>(b.PostCount).load(std::memory_order_relaxed);
}

// A command never overtakes the previous one: wait until it is done, then
// fill the block and hand it over. A read the thread has not begun yet is
// served here instead: waiting for the thread to wake up and read would
// cost two hand-overs between threads for the same copy.
static void WaitForReader(ReaderCommandBlock& b) {
    if (b.Posted) {
        if (b.Command == kReaderRead && ClaimCommand(b)) {
            ResetEvent(b.CommandEvent);  // the thread need not wake for it
            {
                HeldBlock held(b);
                *b.ReadDoneOut = ServeRead(b, b.ReadDestination, b.ReadOffset, b.ReadLength);
            }
            SetEvent(b.DoneEvent);
        }
        for (int i = 0; i < kYieldsBeforeSleep && WaitForSingleObject(b.DoneEvent, 0) != WAIT_OBJECT_0; ++i)
            Sleep(0);
    }
    WaitForSingleObject(b.DoneEvent, INFINITE);
    b.Posted = 0;
}
// Waits only when something was handed over since the last wait.
static void SettleReader(ReaderCommandBlock& b) {
    if (b.Posted) WaitForReader(b);
}
// The done event is reset before the command is published: whoever claims
// it may serve it and set the done event at once.
//
// A read handed over while the thread naps is not signalled. Its poster
// usually waits for it next and then serves it itself, and waking the
// thread on another processor only for it to find the read taken costs the
// poster nearly as much as the read; a read nobody claims is found by the
// thread at the end of its nap. Every other command is waited for and only
// the thread serves it, so it always signals; so does a read while the
// thread is awake (nobody sleeps on the event: the signal is cheap) or
// asleep (nothing else would wake it). The store publishing the command and
// the load of the thread's wait are sequentially consistent, as are the
// thread's store of kReaderSleeping and its look for a command after it:
// either the poster sees the thread asleep and signals, or the thread sees
// the command before it sleeps.
static void HandOver(ReaderCommandBlock& b, int command) {
    b.Posted = 1;
    b.Command = command;
    ResetEvent(b.DoneEvent);
    std::atomic_ref<int>(b.PostCount).store(PostCount(b) + 1, std::memory_order_relaxed);
    std::atomic_ref<int>(b.CommandTaken).store(0, std::memory_order_seq_cst);
    if (command != kReaderRead ||
        std::atomic_ref<int>(b.ThreadWait).load(std::memory_order_seq_cst) != kReaderNapping)
        SetEvent(b.CommandEvent);
}

PlainFileRecord* PlainFileOpen(const char* path, int cacheFlag, int /*reserved*/, int asyncFlag) {
    auto* file = static_cast<PlainFileRecord*>(TrackedAllocZero(sizeof(PlainFileRecord)));
    if (!file) return nullptr;
    file->CacheFlag = cacheFlag;
    file->AsyncFlag = asyncFlag;
    file->Threaded = cacheFlag || asyncFlag;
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
        b.Cache = static_cast<std::uint8_t*>(TrackedAlloc(READER_CACHE_BYTES));
        if (!b.Cache) {
            TrackedFree(file);
            return WriteLog("ファイル読み込みキャッシュ用メモリの確保に失敗しました\n"), nullptr;
        }
    }
    b.CommandEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    b.DoneEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    InitializeCriticalSection(&b.Lock);
    b.LockReady = 1;
    b.IdleSliceMs = ReaderIdleSliceMs;
    // Nothing is posted yet: a thread that looks for a command before the
    // open below is handed over must not find one.
    b.CommandTaken = 1;
    // No copy and so no length limit: the open below is waited for.
    b.FileName = path;
    b.Command = kReaderOpen;
    if (b.CommandEvent && b.DoneEvent)
        b.Thread = CreateThread(nullptr, 0, PlainFileReaderThread, &b, 0, &b.ThreadId);
    if (!b.Thread) {
        FreeThreadedParts(file);
        return WriteLog("ファイルアクセス専用スレッドの作成に失敗しました\n"), nullptr;
    }
    HandOver(b, kReaderOpen);
    WaitForReader(b);
    b.FileName = nullptr;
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

static void RestartCache(ReaderCommandBlock& b, int offset) {
    b.CacheOffset = offset;
    b.CacheFill = 0;
    b.CacheStart = 0;
}

// A read the caller waits for, served on the calling thread once the reader
// thread has finished what was posted before: the request is not handed
// over, so it costs no wake-up of either thread.
static int ServeOnCaller(PlainFileRecord* file, void* buffer, int bytes) {
    ReaderCommandBlock& b = file->Block;
    SettleReader(b);
    HeldBlock held(b);
    return ServeRead(b, buffer, file->Position, bytes);
}

int PlainFileSeek(PlainFileRecord* file, int offset, int origin) {
    long long base = SeekOriginPosition(origin, file->Position, file->FileSize);
    long long target = base + offset;
    if (target < 0 || target > INT_MAX) return -1;
    if (file->Threaded && file->Block.Cache) {
        // The cache restarts at the target, as the reader thread would do it;
        // every read carries its own offset, so the file needs no seek.
        ReaderCommandBlock& b = file->Block;
        SettleReader(b);
        HeldBlock held(b);
        RestartCache(b, static_cast<int>(target));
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
        // Asynchronous: the data arrives later; the caller polls the idle test.
        if (file->AsyncFlag) {
            PlainFilePostRead(file, buffer, bytes, nullptr);
            return count;
        }
        const int done = ServeOnCaller(file, buffer, bytes);
        file->Position += done;  // a short read advances by what was read
        return done / size;
    }
    DWORD got = 0;
    if (!ReadFile(file->File, buffer, static_cast<DWORD>(bytes), &got, nullptr)) got = 0;
    if (got > static_cast<DWORD>(bytes)) got = static_cast<DWORD>(bytes);
    // A short read advances by what was read, so the position stays where
    // the system's file pointer is.
    file->Position += static_cast<int>(got);
    return static_cast<int>(got) / size;
}

int PlainFileReadNow(PlainFileRecord* file, void* buffer, int bytes) {
    if (!file->Threaded) return PlainFileRead(buffer, 1, bytes, file);
    const int left = file->FileSize - file->Position;
    if (bytes > left) bytes = left;
    if (bytes <= 0) return 0;
    const int done = ServeOnCaller(file, buffer, bytes);
    file->Position += done;
    return done;
}

int PlainFileCachedBytes(PlainFileRecord* file) {
    if (!file->Threaded || !file->Block.Cache) return 0;
    HeldBlock held(file->Block);
    return file->Block.CacheFill;
}

int PlainFileEof(PlainFileRecord* file) { return file->EndFlag ? -1 : 0; }

int PlainFileIdle(PlainFileRecord* file) {
    if (!file->Threaded) return 1;
    ReaderCommandBlock& b = file->Block;
    if (WaitForSingleObject(b.DoneEvent, 0) != WAIT_OBJECT_0) {
        // A caller that polls instead of waiting will not serve the read:
        // a read the napping thread has not found yet is signalled now.
        if (CommandWaiting(b)) SetEvent(b.CommandEvent);
        return 0;
    }
    b.Posted = 0;
    return 1;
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
// Puts the thread's file handle at `offset`, sparing the call when it stands
// there already (sequential reads). The server holds the lock.
static bool PointAt(ReaderCommandBlock& b, int offset) {
    if (b.FilePointer == offset) return true;
    if (SetFilePointer(b.File, offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        b.FilePointer = -1;
        return false;
    }
    b.FilePointer = offset;
    return true;
}

// Reads at the handle's pointer and moves the known pointer along.
static DWORD ReadAtPointer(ReaderCommandBlock& b, void* destination, DWORD length) {
    DWORD got = 0;
    if (!ReadFile(b.File, destination, length, &got, nullptr) || got > length) {
        b.FilePointer = -1;
        return 0;
    }
    b.FilePointer += static_cast<int>(got);
    return got;
}

// The valid cache bytes start at CacheStart; consumed bytes are moved out
// only when read-ahead needs the room, not on every read.
static void ReadAhead(ReaderCommandBlock& b) {
    if (b.CacheStart + b.CacheFill >= READER_CACHE_BYTES) {
        std::memmove(b.Cache, b.Cache + b.CacheStart, static_cast<std::size_t>(b.CacheFill));
        b.CacheStart = 0;
    }
    DWORD want = static_cast<DWORD>(READER_CACHE_BYTES - b.CacheStart - b.CacheFill);
    if (!PointAt(b, b.CacheOffset + b.CacheFill)) return;
    b.CacheFill += static_cast<int>(ReadAtPointer(b, b.Cache + b.CacheStart + b.CacheFill, want));
    if (ReaderCacheObserver observer = g_ReaderCacheObserver.load()) observer(b.CacheFill);
}

// A read served from the cache when it starts where the cache does, the rest
// from the file, after which the cache restarts behind it. The server holds
// the lock. Answers the bytes delivered.
static int ServeRead(ReaderCommandBlock& b, void* buffer, int offset, int length) {
    auto* destination = static_cast<std::uint8_t*>(buffer);
    int done = 0;
    if (b.Cache && offset == b.CacheOffset && b.CacheFill != 0) {
        int n = length < b.CacheFill ? length : b.CacheFill;
        std::memcpy(destination, b.Cache + b.CacheStart, static_cast<std::size_t>(n));
        destination += n;
        offset += n;
        length -= n;
        b.CacheOffset += n;
        b.CacheFill -= n;
        b.CacheStart = b.CacheFill ? b.CacheStart + n : 0;
        done = n;
    }
    if (length != 0) {
        const DWORD got = PointAt(b, offset) ? ReadAtPointer(b, destination, static_cast<DWORD>(length)) : 0;
        done += static_cast<int>(got);
        if (b.Cache) RestartCache(b, offset + static_cast<int>(got));
    }
    return done;
}

// After a command, whether the next one comes before the thread has yielded
// the processor kYieldsBeforeSleep times.
static bool CommandSoon(ReaderCommandBlock& b) {
    for (int i = 0; i < kYieldsBeforeSleep; ++i) {
        if (CommandWaiting(b)) return true;
        Sleep(0);
    }
    return CommandWaiting(b);
}

// How long a napping thread waits before it looks for a read that was
// handed over without a signal: the longest a read nobody waits for waits
// for the thread.
constexpr DWORD kNapMs = 1;

// Waits for the command event (answers as WaitForSingleObject). While
// commands keep being handed over the thread naps: it waits in short slices
// that a read does not signal (see HandOver) and looks for one after each.
// A nap in which nothing was handed over puts it to sleep until signalled,
// with a cache in read-ahead slices. `sleptAt` is the post count when the
// thread last went to sleep: a wake-up with nothing handed over since (a
// read-ahead slice, a stale signal) sleeps again without napping.
static DWORD AwaitCommand(ReaderCommandBlock& b, int& sleptAt) {
    std::atomic_ref<int> how(b.ThreadWait);
    int seen = PostCount(b);
    if (seen != sleptAt) {
        how.store(kReaderNapping, std::memory_order_seq_cst);
        for (;;) {
            const DWORD wait = WaitForSingleObject(b.CommandEvent, kNapMs);
            if (wait != WAIT_TIMEOUT || CommandWaiting(b)) {
                how.store(kReaderAwake, std::memory_order_seq_cst);
                return wait == WAIT_TIMEOUT ? WAIT_OBJECT_0 : wait;
            }
            const int now = PostCount(b);
            if (now == seen) break;
            seen = now;
        }
    }
    sleptAt = seen;
    how.store(kReaderSleeping, std::memory_order_seq_cst);
    const DWORD wait = CommandWaiting(b)
                           ? WAIT_OBJECT_0
                           : WaitForSingleObject(b.CommandEvent, b.Cache ? b.IdleSliceMs : INFINITE);
    how.store(kReaderAwake, std::memory_order_seq_cst);
    return wait;
}

DWORD PlainFileReaderThread(void* parameter) {
    auto& b = *static_cast<ReaderCommandBlock*>(parameter);
    bool served = false;  // a command was served since the thread last slept
    int sleptAt = 0;      // see AwaitCommand
    for (;;) {
        if (!(served && CommandSoon(b))) {
            served = false;
            DWORD wait = AwaitCommand(b, sleptAt);
            if (wait == WAIT_TIMEOUT) {
                HeldBlock held(b);
                if (b.File && b.CacheFill < READER_CACHE_BYTES) ReadAhead(b);
                continue;
            }
            if (wait != WAIT_OBJECT_0) break;  // the events are gone: nothing more can be served
        }
        // The poster reset the done event before it published the command;
        // a read may have been claimed by a caller waiting for it. (A command
        // seen before its event was set leaves the event set: the next wait
        // then finds nothing to claim.)
        ResetEvent(b.CommandEvent);
        if (!ClaimCommand(b)) continue;
        bool end = false;
        {
            HeldBlock held(b);
            switch (b.Command) {
            case kReaderOpen:
                b.File = CreateFileA(b.FileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
                if (b.File == INVALID_HANDLE_VALUE) {
                    b.File = nullptr;
                    b.OpenFailed = 1;
                    end = true;
                }
                b.FilePointer = 0;
                break;
            case kReaderCloseFile:
                if (b.File) CloseHandle(b.File);
                b.File = nullptr;
                break;
            case kReaderRead:
                *b.ReadDoneOut = ServeRead(b, b.ReadDestination, b.ReadOffset, b.ReadLength);
                break;
            case kReaderSeek:
                PointAt(b, b.SeekPosition);
                if (b.Cache) RestartCache(b, b.SeekPosition);
                break;
            case kReaderExit:
                if (b.File) CloseHandle(b.File);
                b.File = nullptr;
                end = true;
                break;
            default: break;
            }
        }
        if (end) break;
        SetEvent(b.DoneEvent);
        served = true;
    }
    b.ThreadEnded = 1;
    SetEvent(b.DoneEvent);
    return 1;
}
