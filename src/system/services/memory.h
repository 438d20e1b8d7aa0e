// Tracked memory: every engine allocation carries a TrackedBlockHeader in
// front of the caller's bytes and sits in one list of live blocks, newest
// first. The list gives the leak dump at shutdown, running totals, and a
// corruption check (the header's link fields are duplicated in a guard copy).
// Safe to call from several threads (the file reader and decode threads
// allocate too). Sizes that a 32-bit size field cannot hold are refused, and
// freeing a pointer that is not a live block is logged and ignored.
#pragma once

#include <cstddef>
#include <cstdint>

struct TrackedBlockHeader {
    char FileName[16];           // last 15 characters of the source file name
    std::uint16_t AllocationId;  // from the ID counter, wrapping at 65536
    std::uint16_t Line;          // source line cut to 16 bits (-1 -> 65535)
    std::int32_t Size;           // user bytes requested
    TrackedBlockHeader* Older;   // next older block, or the anchor
    TrackedBlockHeader* Newer;   // next newer block; null for the newest
    unsigned char GuardCopy[16 + 2 + 2 + 4 + 2 * sizeof(void*)];  // the fields above
};
constexpr std::size_t TRACKED_GUARDED_BYTES = sizeof(TrackedBlockHeader::GuardCopy);
static_assert(TRACKED_GUARDED_BYTES == offsetof(TrackedBlockHeader, GuardCopy),
              "the guard copy duplicates every field before it");
static_assert(sizeof(TrackedBlockHeader) % 16 == 0, "user bytes stay 16-byte aligned");
// The largest size a block may have: its size field is a signed 32-bit int.
constexpr std::size_t TRACKED_MAX_SIZE = 0x7FFFFFFF;

struct TrackedMemoryState {
    TrackedBlockHeader Anchor;   // ends the list; never holds user data
    TrackedBlockHeader* Newest;  // null until the first allocation
    std::uint16_t IdCounter;
    long long TotalSize;  // sum of the live blocks' sizes
    int BlockCount;
    // Settings (0 by default).
    int LogEveryBlock;  // 1: log every allocation, free and reallocation
    int LogTotals;      // 1: the totals line after each of them
    int CheckAlways;    // 1: the corruption check on each of them
    int TrapSize;       // blocks of exactly this size are logged; all when < 0
};
extern TrackedMemoryState TrackedMemory;

// Size bytes, not initialised; null when the heap is exhausted (after a dump
// and a corruption check) or the size is refused. The block carries the file
// and line of the call that made it, for the leak dump: by default those of
// the call itself (the builtins in a default argument are evaluated where the
// call is written; std::source_location would do the same but is missing in
// the fuzz build's clang); a caller that names the block itself passes them
// (`file` may be null).
void* TrackedAlloc(std::size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE());
void* TrackedAllocZero(std::size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// Null does nothing. 0, or -1 (logged) for a pointer that is not a live block.
int TrackedFree(void* memory);
// Null memory allocates. Bytes added at the end are 0. On failure null, and
// the old block stays valid and listed.
void* TrackedRealloc(void* memory, std::size_t size, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE());

// 0 when every header matches its guard copy; -1 (logged) at the first that
// does not.
int CheckMemoryCorruption();
// The leak dump: heading, one line per live block, totals.
int DumpMemoryAllocations();
int LogMemoryTotal();
int LogMemoryBlock(const TrackedBlockHeader* header);
