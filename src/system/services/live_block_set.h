// The set of live tracked blocks, so a free or reallocation can tell a block
// of ours from a foreign or already freed pointer before touching its header.
// Open addressing over the process heap; the caller serialises access.
#pragma once

#include <cstddef>

struct LiveBlockSet {
    const void** Slots;    // null = empty
    std::size_t Capacity;  // a power of two, or 0 before the first insert
    std::size_t Count;
};

// false when the table could not grow (the pointer is then not recorded).
bool InsertLiveBlock(LiveBlockSet* set, const void* block);
bool ContainsLiveBlock(const LiveBlockSet* set, const void* block);
// false when the pointer was not in the set.
bool RemoveLiveBlock(LiveBlockSet* set, const void* block);
