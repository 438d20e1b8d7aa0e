/*
 * Holds a ring's bytes in one tracked block, oldest at ReadPosition. Growth copies or slides the
 * held bytes to index 0, leaving ReadPosition 0 and WritePosition equal to StoredBytes, so right
 * after any growth the content is contiguous. Reads and writes that cross the end of the block
 * split into two copies.
 */
#include "network/ring_buffer.h"

#include <climits>

#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"

// A read or write that ends at the last byte leaves its position at StorageSize: in a 1010-byte
// ring, reading 10 bytes from 1000 leaves 1010, which is mapped here to 0.
void NormalizeRingBuffer(RingBuffer* ring) {
    if (ring->ReadPosition == ring->StorageSize) ring->ReadPosition = 0;
    if (ring->WritePosition == ring->StorageSize) ring->WritePosition = 0;
}

int ReserveRingBuffer(RingBuffer* ring, int needed) {
    NormalizeRingBuffer(ring);
    const long long held = ring->StoredBytes;
    // Enough when free space covers the request: a 1010-byte ring holding 1000 takes 10 more
    // without growing, but not 11.
    if (needed >= 0 && ring->StorageSize >= needed + held) return 0;
    // Grown size is the request plus the held bytes plus the slack, so an empty ring asked for 10
    // becomes 1010.
    const long long newSize = static_cast<long long>(needed) + held + RING_BUFFER_GROWTH_SLACK;
    // Held bytes that do not wrap keep their block, resized in place where
    // the heap can (a ring that grows message by message is not copied
    // whole each time); wrapped ones go to a new block.
    const bool wraps = ring->ReadPosition + held > ring->StorageSize;
    unsigned char* grown = nullptr;
    // Positions and sizes are ints, so a size above INT_MAX is refused.
    if (needed >= 0 && newSize <= INT_MAX) {
        const auto size = static_cast<std::size_t>(newSize);
        grown = static_cast<unsigned char*>(
            wraps || ring->Storage == nullptr ? TrackedAlloc(size) : TrackedRealloc(ring->Storage, size));
    }
    if (grown == nullptr) {
        // The ring stays as it was: the bytes it holds are still good.
        WriteLogFormat("リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)", newSize);
        return -1;
    }
    // Realloc kept the bytes at their old offsets, and they slide down to index 0: read at 300
    // with 200 held, bytes 300-499 move to 0-199 and writing resumes at 200.
    if (!wraps && ring->Storage != nullptr) {
        if (ring->ReadPosition > 0)
            MoveBytesOverlapped(grown, grown + ring->ReadPosition,
                                static_cast<std::size_t>(ring->StoredBytes));
        ring->Storage = grown;
        ring->StorageSize = static_cast<int>(newSize);
        ring->ReadPosition = 0;
        ring->WritePosition = ring->StoredBytes;
        return 0;
    }
    // The held bytes move to the start of the new block, oldest first.
    if (ring->StoredBytes > 0) {
        // tail is what lies from ReadPosition to the end: size 10, read 8, held 5 gives tail 2, so
        // 2 bytes come from 8-9, then 3 from 0-2.
        const int tail = ring->StorageSize - ring->ReadPosition;
        if (ring->StoredBytes > tail) {
            CopyBytes(grown, ring->Storage + ring->ReadPosition, static_cast<std::size_t>(tail));
            CopyBytes(grown + tail, ring->Storage, static_cast<std::size_t>(ring->StoredBytes - tail));
        } else {
            CopyBytes(grown, ring->Storage + ring->ReadPosition, static_cast<std::size_t>(ring->StoredBytes));
        }
    }
    TrackedFree(ring->Storage);
    ring->Storage = grown;
    ring->StorageSize = static_cast<int>(newSize);
    ring->ReadPosition = 0;
    ring->WritePosition = ring->StoredBytes;
    return 0;
}

int WriteRingBuffer(RingBuffer* ring, const void* source, int length) {
    NormalizeRingBuffer(ring);
    if (ReserveRingBuffer(ring, length) != 0)
        return WriteLogFormat("リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", length);
    if (length == 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(source);
    const int room = ring->StorageSize - ring->WritePosition;
    // Reserve made room in total, so a write past the end continues at 0: size 1010, write at
    // 1005, 10 bytes put 5 at the end and 5 at 0, leaving WritePosition 5.
    if (length > room) {
        CopyBytes(ring->Storage + ring->WritePosition, bytes, static_cast<std::size_t>(room));
        CopyBytes(ring->Storage, bytes + room, static_cast<std::size_t>(length - room));
        ring->WritePosition = length - room;
    } else {
        CopyBytes(ring->Storage + ring->WritePosition, bytes, static_cast<std::size_t>(length));
        ring->WritePosition += length;
    }
    ring->StoredBytes += length;
    return 0;
}

int ReadRingBuffer(RingBuffer* ring, int length, void* destination, int peek) {
    // Checked before normalizing, so a refused read leaves the ring untouched.
    if (length < 0 || ring->StoredBytes < length) return -1;
    NormalizeRingBuffer(ring);
    if (length == 0) return 0;
    auto* out = static_cast<unsigned char*>(destination);
    const int tail = ring->StorageSize - ring->ReadPosition;
    if (length > tail) {
        CopyBytes(out, ring->Storage + ring->ReadPosition, static_cast<std::size_t>(tail));
        CopyBytes(out + tail, ring->Storage, static_cast<std::size_t>(length - tail));
        if (!peek) ring->ReadPosition = length - tail;
    } else {
        CopyBytes(out, ring->Storage + ring->ReadPosition, static_cast<std::size_t>(length));
        if (!peek) ring->ReadPosition += length;
    }
    if (!peek) ring->StoredBytes -= length;
    return 0;
}

int TerminateRingBuffer(RingBuffer* ring) {
    TrackedFree(ring->Storage);
    *ring = RingBuffer{};
    return 0;
}
