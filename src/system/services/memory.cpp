/*
 * Wraps process-heap allocation so that each block carries a TrackedBlockHeader in front of the
 * caller's bytes. The headers form a chain from TrackedMemory.Newest back to the sentinel
 * TrackedMemory.Anchor. Each live header is also recorded in g_LiveBlocks, so a pointer passed to
 * free or realloc is checked before its header is used. Every header keeps a guard copy of its
 * leading bytes, refreshed after each change to it; CheckMemoryCorruption compares the two.
 * Allocation, free, realloc, the check, the dump and the total all take one recursive lock and
 * update the totals and optional logs after each change.
 */
#include "system/services/memory.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/kernel/win32.h"
#include "system/services/live_block_set.h"
#include "system/services/log.h"

TrackedMemoryState TrackedMemory;

namespace {
constexpr std::size_t kHeaderBytes = sizeof(TrackedBlockHeader);
constexpr std::size_t kBlockLineBytes = 260;
constexpr std::size_t kDataBytesShown = 16;

// Tells live headers from stray pointers. When it cannot take a new block, TrackedAlloc fails.
LiveBlockSet g_LiveBlocks;

// Recursive: a failed allocation dumps the list while holding the lock.
std::recursive_mutex& TrackerMutex() {
    // A function-local static is constructed on first use, whatever the order of static
    // initialisation.
    static std::recursive_mutex mutex;
    return mutex;
}

TrackedBlockHeader* HeaderOf(void* memory) {
    return reinterpret_cast<TrackedBlockHeader*>(static_cast<unsigned char*>(memory) - kHeaderBytes);
}

void* UserBytesOf(TrackedBlockHeader* header) {
    return reinterpret_cast<unsigned char*>(header) + kHeaderBytes;
}

void RefreshGuard(TrackedBlockHeader* header) {
    // Must run after every write to a header's guarded bytes, including links written by a
    // neighbour. Otherwise CheckMemoryCorruption reports the header as damaged.
    std::memcpy(header->GuardCopy, header, TRACKED_GUARDED_BYTES);
}

void FillSource(TrackedBlockHeader* header, const char* file, int line) {
    // FileName keeps a NUL and at most sizeof - 1 characters. A longer path keeps its final
    // characters, where the file name is.
    std::memset(header->FileName, 0, sizeof(header->FileName));
    if (file != nullptr) {
        const std::size_t length = std::strlen(file);
        const std::size_t kept = sizeof(header->FileName) - 1;
        std::memcpy(header->FileName, length >= kept ? file + length - kept : file,
                    length >= kept ? kept : length);
    }
    header->Line = static_cast<std::uint16_t>(line);
    // Each call takes a new id, so a reallocated block gets a new id.
    header->AllocationId = TrackedMemory.IdCounter++;
}

bool SizeIsTrapped(long long size) {
    // A negative TrapSize traps every size.
    return TrackedMemory.TrapSize < 0 || TrackedMemory.TrapSize == size || TrackedMemory.LogEveryBlock == 1;
}

void LogAfterChange(const char* what, TrackedBlockHeader* header, bool checkNow) {
    if (SizeIsTrapped(header->Size)) {
        WriteLog(what);
        LogMemoryBlock(header);
    }
    if (TrackedMemory.LogTotals == 1) LogMemoryTotal();
    // TrackedFree passes false because it has already checked before unlinking.
    if (checkNow && TrackedMemory.CheckAlways == 1) CheckMemoryCorruption();
}

bool SizeIsRefused(std::size_t size, const char* function) {
    // Subtracting the header bound keeps size + kHeaderBytes from passing the maximum or wrapping.
    // For example, a size of -1 converted from int is refused.
    if (size <= TRACKED_MAX_SIZE - kHeaderBytes) return false;
    // A negative int passed as the size shows as itself.
    WriteLogFormat("不正なサイズのメモリ確保要求です size:%lld in %s", static_cast<long long>(size),
                   function);
    return true;
}

bool IsLiveBlock(void* memory, const char* function) {
    // The lookup uses the header address, which sits kHeaderBytes before the caller's pointer.
    if (ContainsLiveBlock(&g_LiveBlocks, HeaderOf(memory))) return true;
    WriteLogFormat("確保されていない、又は解放済みのメモリです addr:%08llx in %s",
                   static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(memory)), function);
    return false;
}

// The walk from the newest block to the oldest; null at either end.
TrackedBlockHeader* NewestBlock() {
    // Newest is null before the first allocation, and the walk is empty in that case as well.
    TrackedBlockHeader* newest = TrackedMemory.Newest;
    return newest == &TrackedMemory.Anchor ? nullptr : newest;
}
TrackedBlockHeader* OlderBlock(const TrackedBlockHeader* header) {
    TrackedBlockHeader* older = header->Older;
    return older == &TrackedMemory.Anchor ? nullptr : older;
}
// A link that leads neither to the anchor nor to a live block is damage.
bool OlderLinkIsBroken(const TrackedBlockHeader* header) {
    // Both walks test this before following Older, so a damaged link is never followed.
    return header->Older != &TrackedMemory.Anchor && !ContainsLiveBlock(&g_LiveBlocks, header->Older);
}
}  // namespace

void* TrackedAlloc(std::size_t size, const char* file, int line) {
    std::lock_guard<std::recursive_mutex> lock(TrackerMutex());
    if (SizeIsRefused(size, "TrackedAlloc")) return nullptr;
    auto* header = static_cast<TrackedBlockHeader*>(HeapAlloc(GetProcessHeap(), 0, size + kHeaderBytes));
    // A block the set cannot record is given back and treated as a failed allocation.
    if (header != nullptr && !InsertLiveBlock(&g_LiveBlocks, header)) {
        HeapFree(GetProcessHeap(), 0, header);
        header = nullptr;
    }
    if (header == nullptr) {
        // The dump and the check lock the recursive mutex again while it is held here.
        DumpMemoryAllocations();
        CheckMemoryCorruption();
        return nullptr;
    }
    header->Size = static_cast<std::int32_t>(size);
    FillSource(header, file, line);

    // The chain is anchored on the first allocation.
    if (TrackedMemory.Newest == nullptr) TrackedMemory.Newest = &TrackedMemory.Anchor;
    TrackedBlockHeader* previous = TrackedMemory.Newest;
    previous->Newer = header;
    header->Older = previous;
    header->Newer = nullptr;
    TrackedMemory.Newest = header;
    RefreshGuard(header);
    // The previous block's Newer field changed, so its guard copy must be refreshed too.
    RefreshGuard(previous);

    TrackedMemory.TotalSize += header->Size;
    ++TrackedMemory.BlockCount;
    LogAfterChange("mem alloc  ", header, true);
    return UserBytesOf(header);
}

void* TrackedAllocZero(std::size_t size, const char* file, int line) {
    void* memory = TrackedAlloc(size, file, line);
    if (memory != nullptr) std::memset(memory, 0, size);
    return memory;
}

int TrackedFree(void* memory) {
    // Freeing null returns 0 without taking the lock.
    if (memory == nullptr) return 0;
    std::lock_guard<std::recursive_mutex> lock(TrackerMutex());
    // An unknown or already freed pointer is logged and returns -1, leaving the heap untouched.
    if (!IsLiveBlock(memory, "TrackedFree")) return -1;
    TrackedBlockHeader* header = HeaderOf(memory);
    TrackedMemory.TotalSize -= header->Size;
    --TrackedMemory.BlockCount;
    // The check runs while this block is still in the chain.
    if (TrackedMemory.CheckAlways == 1) CheckMemoryCorruption();

    TrackedBlockHeader* older = header->Older;
    TrackedBlockHeader* newer = header->Newer;
    if (older != nullptr) older->Newer = newer;
    if (newer != nullptr) newer->Older = older;
    // Newest steps back, possibly to the anchor, which leaves the walks empty.
    if (TrackedMemory.Newest == header) TrackedMemory.Newest = older;
    if (newer != nullptr) RefreshGuard(newer);
    if (older != nullptr) RefreshGuard(older);
    RemoveLiveBlock(&g_LiveBlocks, header);

    // Logging reads header->Size, so it must come before HeapFree releases the header.
    LogAfterChange("mem free  ", header, false);
    HeapFree(GetProcessHeap(), 0, header);
    return 0;
}

void* TrackedRealloc(void* memory, std::size_t size, const char* file, int line) {
    if (memory == nullptr) return TrackedAlloc(size, file, line);
    std::lock_guard<std::recursive_mutex> lock(TrackerMutex());
    // An unknown pointer returns null, and the block it names is not changed.
    if (!IsLiveBlock(memory, "TrackedRealloc")) return nullptr;
    if (SizeIsRefused(size, "TrackedRealloc")) return nullptr;
    TrackedBlockHeader* old = HeaderOf(memory);
    const std::int32_t oldSize = old->Size;
    auto* header = static_cast<TrackedBlockHeader*>(
        HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, old, size + kHeaderBytes));
    // When HeapReAlloc fails, the old block stays allocated and linked, so the caller's pointer
    // remains valid.
    if (header == nullptr) {
        DumpMemoryAllocations();
        return nullptr;
    }
    if (header != old) {
        RemoveLiveBlock(&g_LiveBlocks, old);
        InsertLiveBlock(&g_LiveBlocks, header);  // cannot fail: a slot was just freed
    }
    // The grown tail is zero whatever the heap did.
    if (size > static_cast<std::size_t>(oldSize)) {
        // Growing from 10 to 24 bytes clears user bytes 10 to 23.
        std::memset(static_cast<unsigned char*>(UserBytesOf(header)) + oldSize, 0,
                    size - static_cast<std::size_t>(oldSize));
    }
    FillSource(header, file, line);

    // The neighbours still point at the old address until they are relinked here.
    header->Older->Newer = header;
    if (header->Newer != nullptr) header->Newer->Older = header;
    if (TrackedMemory.Newest == old) TrackedMemory.Newest = header;

    // oldSize is captured before the header is rewritten, so the total changes by the difference;
    // shrinking from 24 to 10 subtracts 14.
    TrackedMemory.TotalSize += static_cast<long long>(size) - oldSize;
    header->Size = static_cast<std::int32_t>(size);
    RefreshGuard(header);
    RefreshGuard(header->Older);
    if (header->Newer != nullptr) RefreshGuard(header->Newer);

    LogAfterChange("mem realloc  ", header, true);
    return UserBytesOf(header);
}

int CheckMemoryCorruption() {
    std::lock_guard<std::recursive_mutex> lock(TrackerMutex());
    for (TrackedBlockHeader* header = NewestBlock(); header != nullptr; header = OlderBlock(header)) {
        // Stops at the first bad header, logs it and returns -1.
        const bool damaged = std::memcmp(header, header->GuardCopy, TRACKED_GUARDED_BYTES) != 0;
        if (damaged || OlderLinkIsBroken(header)) {
            WriteLog("以下のメモリ確保情報が破損しました");
            LogMemoryBlock(header);
            return -1;
        }
    }
    return 0;
}

int DumpMemoryAllocations() {
    std::lock_guard<std::recursive_mutex> lock(TrackerMutex());
    WriteLog("\n");
    WriteLog("Alloc memory dump\n");
    for (TrackedBlockHeader* header = NewestBlock(); header != nullptr; header = OlderBlock(header)) {
        LogMemoryBlock(header);
        // The block with the broken link is printed, and then the walk stops instead of following
        // the link.
        if (OlderLinkIsBroken(header)) break;
    }
    LogMemoryTotal();
    WriteLog("\n");
    return 0;
}

int LogMemoryTotal() {
    std::lock_guard<std::recursive_mutex> lock(TrackerMutex());
    const long long total = TrackedMemory.TotalSize;
    // Example: three blocks totalling 2048 bytes print "Total size:2048(2.000kb)  Alloc num:3".
    // Returns WriteLogFormat's -1.
    return WriteLogFormat("\tTotal size:%lld(%.3fkb)  Alloc num:%d", total,
                          static_cast<double>(total) / 1024.0, TrackedMemory.BlockCount);
}

int LogMemoryBlock(const TrackedBlockHeader* header) {
    // Takes no lock of its own; the callers in this file hold it.
    const std::uint32_t size = static_cast<std::uint32_t>(header->Size);
    // A damaged header may claim more than the block holds: the guard copy
    // keeps the size it had, so show no more than the smaller of the two.
    std::int32_t guardSize;
    // The guard copy's Size is read at the same offset as in the header.
    std::memcpy(&guardSize, header->GuardCopy + offsetof(TrackedBlockHeader, Size), sizeof(guardSize));
    std::uint32_t shown =
        size < static_cast<std::uint32_t>(guardSize) ? size : static_cast<std::uint32_t>(guardSize);
    if (shown > kDataBytesShown) shown = kDataBytesShown;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(header) + kHeaderBytes;

    char line[kBlockLineBytes];
    int length = std::snprintf(
        line, sizeof(line), "\tsize:%d(%.3fkb)  file:%.15s  line:%d  ID:%d  addr:%08llx  data:<",
        header->Size, static_cast<double>(size) / 1024.0, header->FileName, header->Line,
        header->AllocationId, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(data)));
    // snprintf returns the untruncated length, so the length is clamped to what the buffer holds.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof(line))
        length = static_cast<int>(sizeof(line)) - 1;
    // Room left for the data: 16 characters, "> [", 16 x "xx " and "]\n".
    const std::size_t tail = kDataBytesShown * 4 + 3 + 2 + 1;
    // tail = 16 + 3 + 48 + 2 + 1 = 70, which leaves at most 190 bytes for the header text.
    if (static_cast<std::size_t>(length) + tail > sizeof(line))
        length = static_cast<int>(sizeof(line) - tail);
    char* out = line + length;
    for (std::uint32_t i = 0; i < shown; ++i)
        *out++ = (data[i] >= 0x20 && data[i] <= 0x7F) ? static_cast<char>(data[i]) : '.';
    *out++ = '>';
    *out++ = ' ';
    *out++ = '[';
    // Each call writes "xx " and a NUL, and advances out by 3, so the next call overwrites that
    // NUL.
    for (std::uint32_t i = 0; i < shown; ++i) out += std::snprintf(out, 4, "%02x ", data[i]);
    // "]\n" over the last character: the blank after the last pair, or "[".
    --out;
    *out++ = ']';
    *out++ = '\n';
    *out = '\0';
    return WriteLog(line);
}
