/*
 * Exercises the network layer's growable byte ring through its write, reserve, read, peek,
 * normalize and terminate calls, checking its storage size, read and write positions and stored
 * count directly after each step. The worked cases pin its growth rule: storage is allocated only
 * when a write or reservation does not fit, at the asked length plus the bytes held plus 1000
 * bytes of slack, with the held bytes moved to index 0 in their order. A randomized test compares
 * the ring with a std::deque over thousands of mixed writes, reads and peeks.
 */
#include "network/ring_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <random>
#include <vector>

#include "network_fixture.h"
#include "system/services/memory.h"

namespace {

// Each byte is one more than the last, wrapping modulo 256, so a stretch read back shows where in
// the sequence it came from.
std::vector<unsigned char> Sequence(int length, int first = 0) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(first + i);
    return bytes;
}

// With a nonzero peek the bytes are copied but stay in the ring; a short ring records a test
// failure and leaves the vector zeroed.
std::vector<unsigned char> Take(RingBuffer* ring, int length, int peek = 0) {
    std::vector<unsigned char> out(static_cast<std::size_t>(length));
    EXPECT_EQ(ReadRingBuffer(ring, length, out.data(), peek), 0);
    return out;
}

class RingBufferTest : public NetworkTest {
protected:
    // The ring is terminated before the base fixture's teardown, so each test's storage is
    // released first.
    void TearDown() override {
        TerminateRingBuffer(&ring);
        NetworkTest::TearDown();
    }
    RingBuffer ring{};
};

TEST_F(RingBufferTest, EmptyReservationsAndWritesAllocateNothing) {
    const int blocks = TrackedMemory.BlockCount;
    // Zero-length requests on an empty ring must not allocate, which the unchanged tracked block
    // count shows.
    EXPECT_EQ(ReserveRingBuffer(&ring, 0), 0);
    EXPECT_EQ(WriteRingBuffer(&ring, nullptr, 0), 0);
    EXPECT_EQ(ring.Storage, nullptr);
    EXPECT_EQ(TrackedMemory.BlockCount, blocks);
}

TEST_F(RingBufferTest, FirstWriteAllocatesLengthPlusSlack) {
    auto bytes = Sequence(10);
    ASSERT_EQ(WriteRingBuffer(&ring, bytes.data(), 10), 0);
    // 10 bytes asked plus 1000 bytes of slack.
    EXPECT_EQ(ring.StorageSize, 1010);
    EXPECT_EQ(ring.ReadPosition, 0);
    EXPECT_EQ(ring.WritePosition, 10);
    EXPECT_EQ(ring.StoredBytes, 10);
}

TEST_F(RingBufferTest, ExactFitFillsWithoutGrowingAndWrapsInOrder) {
    auto first = Sequence(600);
    ASSERT_EQ(WriteRingBuffer(&ring, first.data(), 600), 0);  // 1,600 bytes of storage
    // 100 bytes are now held from index 500; 1000 bytes are free after the write position at 600
    // and 500 before the read position.
    Take(&ring, 500);
    auto second = Sequence(1500, 100);  // exactly the free room, wrapping at the end
    ASSERT_EQ(WriteRingBuffer(&ring, second.data(), 1500), 0);
    EXPECT_EQ(ring.StorageSize, 1600);
    EXPECT_EQ(ring.StoredBytes, 1600);
    NormalizeRingBuffer(&ring);
    EXPECT_EQ(ring.ReadPosition, ring.WritePosition);
    std::vector<unsigned char> expected(first.begin() + 500, first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Take(&ring, 1600), expected);  // tail of the storage first, then its head
}

TEST_F(RingBufferTest, OneByteTooManyGrowsWithOldBytesFirst) {
    auto first = Sequence(600);
    ASSERT_EQ(WriteRingBuffer(&ring, first.data(), 600), 0);
    Take(&ring, 500);
    auto second = Sequence(1200, 7);
    // 1000 bytes fill indices 600 to 1600 and 200 wrap to the start, so 1300 are held and 300 are
    // free.
    ASSERT_EQ(WriteRingBuffer(&ring, second.data(), 1200), 0);  // wraps, 300 bytes free
    auto third = Sequence(301, 50);
    ASSERT_EQ(WriteRingBuffer(&ring, third.data(), 301), 0);
    // 301 asked, 1300 held and 1000 of slack; the held bytes now begin at index 0.
    EXPECT_EQ(ring.StorageSize, 301 + 1300 + 1000);
    EXPECT_EQ(ring.ReadPosition, 0);
    std::vector<unsigned char> expected(first.begin() + 500, first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(Take(&ring, 1601), expected);
}

TEST_F(RingBufferTest, WriteEndingAtTheEndLeavesThePositionThere) {
    auto bytes = Sequence(1010);
    ASSERT_EQ(WriteRingBuffer(&ring, bytes.data(), 10), 0);
    Take(&ring, 10);
    // 10 plus 1000 bytes reach exactly the end of the 1010-byte storage.
    ASSERT_EQ(WriteRingBuffer(&ring, bytes.data(), 1000), 0);
    EXPECT_EQ(ring.WritePosition, ring.StorageSize);
    ASSERT_EQ(WriteRingBuffer(&ring, bytes.data(), 5), 0);  // goes on at index 0
    EXPECT_EQ(ring.WritePosition, 5);
}

TEST_F(RingBufferTest, ReadsAndPeeks) {
    auto bytes = Sequence(40);
    ASSERT_EQ(WriteRingBuffer(&ring, bytes.data(), 40), 0);
    unsigned char out[64];
    // Asking for more than is stored fails with -1 and removes nothing.
    EXPECT_EQ(ReadRingBuffer(&ring, 41, out, 0), -1);
    EXPECT_EQ(ring.StoredBytes, 40);
    auto peeked = Take(&ring, 8, 1);
    EXPECT_EQ(Take(&ring, 8), peeked);  // the same bytes, removed once
    EXPECT_EQ(ring.StoredBytes, 32);
    Take(&ring, 32);
    EXPECT_EQ(ring.StoredBytes, 0);
    EXPECT_EQ(ring.ReadPosition, 40);  // not moved back to 0
    EXPECT_TRUE(NewLogLines().empty());
}

// A failed growth keeps what the ring held, and both lines are logged.
TEST_F(RingBufferTest, FailedGrowthKeepsTheHeldBytes) {
    auto bytes = Sequence(20);
    ASSERT_EQ(WriteRingBuffer(&ring, bytes.data(), 20), 0);
    // Discards the lines logged so far, so the next comparison sees only the failed write's lines.
    NewLogLines();
    // 0x7FFFFF00 asked plus 20 held plus 1000 of slack is 2147484412, past the int range, and the
    // first logged line shows that sum.
    EXPECT_EQ(WriteRingBuffer(&ring, bytes.data(), 0x7FFFFF00), -1);
    EXPECT_EQ(NewLogLines(),
              (std::vector<std::string>{
                  "リングバッファの再確保に失敗しました(確保しようとしたサイズ 2147484412 byte)",
                  "リングバッファへのデータの追加に失敗しました(追加する長さ 2147483392 byte)"}));
    // Within the int range but beyond what tracked memory hands out: the same.
    EXPECT_EQ(ReserveRingBuffer(&ring, 2147482617), -1);
    // 2147482617 plus 20 held plus 1000 of slack is 2147483637, which still fits an int.
    auto lines = NewLogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "リングバッファの再確保に失敗しました(確保しようとしたサイズ 2147483637 byte)"),
              lines.end());
    EXPECT_EQ(ring.StoredBytes, 20);
    EXPECT_EQ(Take(&ring, 20), bytes);
}

// Random writes, reads and peeks against a plain queue.
TEST_F(RingBufferTest, MatchesAQueueUnderRandomUse) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        std::deque<unsigned char> model;
        RingBuffer r{};
        int counter = 0;
        for (int step = 0; step < 3000; ++step) {
            // Lengths run from 0 to 699, so zero-length writes and reads are covered; one case in
            // three writes.
            const int length = static_cast<int>(random() % 700);
            switch (random() % 3) {
            case 0: {
                auto bytes = Sequence(length, counter);
                // Advancing the counter makes each write continue the byte sequence where the last
                // one stopped.
                counter += length;
                ASSERT_EQ(WriteRingBuffer(&r, bytes.data(), length), 0);
                model.insert(model.end(), bytes.begin(), bytes.end());
                break;
            }
            default: {
                const int peek = static_cast<int>(random() % 2);
                std::vector<unsigned char> out(static_cast<std::size_t>(length));
                const int result = ReadRingBuffer(&r, length, out.data(), peek);
                // The ring must fail exactly when the model holds fewer bytes than asked.
                ASSERT_EQ(result, static_cast<int>(model.size()) < length ? -1 : 0);
                if (result != 0) break;
                ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin())) << "seed " << seed;
                if (!peek) model.erase(model.begin(), model.begin() + length);
            }
            }
            ASSERT_EQ(r.StoredBytes, static_cast<int>(model.size()));
            // The held count may never exceed the storage, whatever growth happened.
            ASSERT_LE(r.StoredBytes, r.StorageSize);
        }
        TerminateRingBuffer(&r);
        EXPECT_EQ(r.Storage, nullptr);
        EXPECT_EQ(r.StorageSize, 0);
    }
}

}  // namespace
