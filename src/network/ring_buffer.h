// A growable byte ring: a network handle's received payload bytes and the
// bytes queued for sending. It grows when a write or a reservation needs more
// room than is free (to what it must hold plus 1,000 bytes) and never
// shrinks; its storage is tracked memory. The all-zero record is a valid
// empty ring without storage.
#pragma once

struct RingBuffer {
    unsigned char* Storage;  // null until the first growth
    int ReadPosition;        // index of the oldest held byte
    int WritePosition;       // index where the next byte goes
    int StoredBytes;         // bytes held; full and empty both have equal positions
    int StorageSize;
};

constexpr int RING_BUFFER_GROWTH_SLACK = 1000;

// A position equal to StorageSize (an operation ended at the very end of the
// storage) means 0; every operation first maps it so.
void NormalizeRingBuffer(RingBuffer* ring);
// 0 once `needed` more bytes fit. -1 (logged) when the storage cannot grow;
// the ring then keeps its storage and every byte it held.
int ReserveRingBuffer(RingBuffer* ring, int needed);
// 0 after appending all `length` bytes; -1 (logged) when the ring cannot grow,
// with nothing of the source stored.
int WriteRingBuffer(RingBuffer* ring, const void* source, int length);
// 0 after copying `length` bytes out, oldest first (and removing them unless
// `peek` is nonzero); -1, silently and with nothing changed, when fewer are held.
int ReadRingBuffer(RingBuffer* ring, int length, void* destination, int peek);
// Frees the storage and returns the ring to the all-zero state. 0.
int TerminateRingBuffer(RingBuffer* ring);
