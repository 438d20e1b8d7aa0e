#include "system/services/live_block_set.h"

#include <cstdint>

#include "platform/kernel/win32.h"

namespace {
constexpr std::size_t kInitialCapacity = 1024;

std::size_t HomeSlot(const void* block, std::size_t capacity) {
    // Blocks are 16-byte aligned: drop those bits, then mix (Fibonacci hashing).
    const std::uint64_t key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block)) >> 4;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (capacity - 1);
}

void PlaceWithoutGrowing(LiveBlockSet* set, const void* block) {
    std::size_t i = HomeSlot(block, set->Capacity);
    while (set->Slots[i] != nullptr) i = (i + 1) & (set->Capacity - 1);
    set->Slots[i] = block;
    ++set->Count;
}

bool Grow(LiveBlockSet* set) {
    const std::size_t capacity = set->Capacity == 0 ? kInitialCapacity : set->Capacity * 2;
    auto* slots =
        static_cast<const void**>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, capacity * sizeof(void*)));
    if (slots == nullptr) return false;
    LiveBlockSet grown = {slots, capacity, 0};
    for (std::size_t i = 0; i < set->Capacity; ++i) {
        if (set->Slots[i] != nullptr) PlaceWithoutGrowing(&grown, set->Slots[i]);
    }
    if (set->Slots != nullptr) HeapFree(GetProcessHeap(), 0, set->Slots);
    *set = grown;
    return true;
}

// The slot holding block, or Capacity when absent.
std::size_t Find(const LiveBlockSet* set, const void* block) {
    if (set->Capacity == 0) return 0;
    for (std::size_t i = HomeSlot(block, set->Capacity);; i = (i + 1) & (set->Capacity - 1)) {
        if (set->Slots[i] == block) return i;
        if (set->Slots[i] == nullptr) return set->Capacity;
    }
}
}  // namespace

bool InsertLiveBlock(LiveBlockSet* set, const void* block) {
    // Keep the load at or below one half so probe runs stay short.
    if ((set->Count + 1) * 2 > set->Capacity && !Grow(set)) return false;
    PlaceWithoutGrowing(set, block);
    return true;
}

bool ContainsLiveBlock(const LiveBlockSet* set, const void* block) {
    return set->Capacity != 0 && Find(set, block) != set->Capacity;
}

bool RemoveLiveBlock(LiveBlockSet* set, const void* block) {
    std::size_t hole = Find(set, block);
    if (set->Capacity == 0 || hole == set->Capacity) return false;
    // Backward-shift deletion: pull later entries of the probe run into the
    // hole, so lookups never need tombstones.
    const std::size_t mask = set->Capacity - 1;
    for (std::size_t i = (hole + 1) & mask; set->Slots[i] != nullptr; i = (i + 1) & mask) {
        const std::size_t home = HomeSlot(set->Slots[i], set->Capacity);
        // Move the entry when its home does not lie cyclically in (hole, i].
        const bool homeBetween = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!homeBetween) {
            set->Slots[hole] = set->Slots[i];
            hole = i;
        }
    }
    set->Slots[hole] = nullptr;
    --set->Count;
    return true;
}
