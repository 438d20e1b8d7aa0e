// The process heap on malloc. Each block carries a small header with its
// requested size, so a grown block can be zeroed exactly from its old end.
#include <cstdlib>
#include <cstring>

#include "platform/kernel/kernel_objects.h"

namespace morvel::platform {
namespace {

struct alignas(16) BlockHeader {
    std::size_t size;
    std::size_t tag;
};
constexpr std::size_t kBlockTag = 0x48454150424C4B31u;  // marks live blocks
constexpr std::size_t kLargestBlock = PTRDIFF_MAX - sizeof(BlockHeader);

// The one heap there is; its address is the heap handle.
char processHeap;

BlockHeader* HeaderOf(LPVOID memory) { return static_cast<BlockHeader*>(memory) - 1; }

bool IsProcessHeap(HANDLE heap) { return heap == &processHeap; }

}  // namespace
}  // namespace morvel::platform

using namespace morvel::platform;

HANDLE GetProcessHeap() { return &processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (!IsProcessHeap(heap) || bytes > kLargestBlock) {
        FailWith(IsProcessHeap(heap) ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::size_t total = sizeof(BlockHeader) + bytes;
    void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, total) : std::malloc(total);
    if (block == nullptr) {
        FailWith(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(block);
    header->size = bytes;
    header->tag = kBlockTag;
    return header + 1;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes) {
    if (!IsProcessHeap(heap) || memory == nullptr || HeaderOf(memory)->tag != kBlockTag) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes > kLargestBlock) {
        FailWith(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const std::size_t oldSize = HeaderOf(memory)->size;
    // realloc leaves the old block as it was when it fails.
    void* block = std::realloc(HeaderOf(memory), sizeof(BlockHeader) + bytes);
    if (block == nullptr) {
        FailWith(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(block);
    header->size = bytes;
    auto* data = reinterpret_cast<unsigned char*>(header + 1);
    if ((flags & HEAP_ZERO_MEMORY) && bytes > oldSize) std::memset(data + oldSize, 0, bytes - oldSize);
    return data;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID memory) {
    if (!IsProcessHeap(heap)) return FailWith(ERROR_INVALID_HANDLE);
    if (memory == nullptr) return TRUE;
    BlockHeader* header = HeaderOf(memory);
    if (header->tag != kBlockTag) return FailWith(ERROR_INVALID_PARAMETER);
    header->tag = 0;
    std::free(header);
    return TRUE;
}
