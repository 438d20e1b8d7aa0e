/*
 * Exercises the process heap through HeapAlloc, HeapReAlloc and HeapFree. The checks cover
 * zero-filling on allocation and on growth, a failed resize that must leave the old block intact,
 * and zero-byte blocks that must still be real.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/kernel/win32.h"

TEST(Heap, ZeroedAllocationAndGrowth) {
    HANDLE heap = GetProcessHeap();
    // With HEAP_ZERO_MEMORY, all 100 bytes must read 0 before anything is written.
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
    // Each byte is filled with 0xAB, so the zero-filled growth below can tell stale bytes from
    // fresh ones.
    std::memset(block, 0xAB, 100);

    // Shrinking, then growing with zeroing: everything past the kept 10
    // bytes reads 0, even where the old block once held 0xAB.
    block = static_cast<unsigned char*>(HeapReAlloc(heap, 0, block, 10));
    ASSERT_NE(block, nullptr);
    // Growing from 10 to 4000 bytes with HEAP_ZERO_MEMORY must keep the first 10 bytes and zero
    // bytes 10 to 3999.
    block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 4000));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(block[i], 0xAB) << i;
    for (int i = 10; i < 4000; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_TRUE(HeapFree(heap, 0, block));
}

TEST(Heap, FailedReallocationKeepsTheOldBlock) {
    HANDLE heap = GetProcessHeap();
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 16));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 16);
    // A request of SIZE_MAX / 2 + 1 bytes must fail with null and ERROR_NOT_ENOUGH_MEMORY. The
    // original 16 bytes must stay readable as 0x5A.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, SIZE_MAX / 2 + 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0x5A);
    EXPECT_EQ(HeapAlloc(heap, 0, SIZE_MAX), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 16), nullptr);  // nothing to resize
    EXPECT_TRUE(HeapFree(heap, 0, block));
    // Freeing null is expected to report success.
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST(Heap, ZeroSizedBlocksAreRealBlocks) {
    // A zero-byte request must still return a non-null pointer that HeapFree accepts.
    void* empty = HeapAlloc(GetProcessHeap(), 0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, empty));
}
