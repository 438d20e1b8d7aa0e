/*
 * Tests for the tracked allocator, whose blocks carry a header placed just before the returned
 * pointer. The header records a shortened file name, a 16-bit line, a wrapping 16-bit id, the
 * size, links to neighbouring blocks and a guard copy of its leading bytes. The fixture switches
 * all logging off and records the live block count and total size. Teardown then checks that every
 * test freed exactly what it allocated. Log text is compared after masking the parts that change
 * between runs: block addresses and ids.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log_fixture.h"
#include "system/services/memory.h"

namespace {
// The header sits directly before the user bytes, so stepping back by its size finds it; this
// works only for pointers returned by the tracked allocator.
TrackedBlockHeader* HeaderOf(void* memory) {
    return reinterpret_cast<TrackedBlockHeader*>(static_cast<unsigned char*>(memory) -
                                                 sizeof(TrackedBlockHeader));
}

// Log text with every block address replaced by a fixed mark.
std::string MaskAddresses(const std::string& text) {
    return MaskAfter(text, "addr:", "0123456789abcdef", "ADDR");
}

class TrackedMemoryTest : public LogTest {
protected:
    // Starting from zero options means a test sees log output only when it switches on a trap size
    // itself, or when it allocates zero bytes, because the default trap size is 0.
    void SetUp() override {
        LogTest::SetUp();
        EngineLog.NoTimePrefix = 1;
        TrackedMemory.TrapSize = 0;
        TrackedMemory.LogEveryBlock = 0;
        TrackedMemory.LogTotals = 0;
        TrackedMemory.CheckAlways = 0;
        startCount = TrackedMemory.BlockCount;
        startTotal = TrackedMemory.TotalSize;
    }
    // The live count and total size must return to the values recorded in SetUp, so a test that
    // leaks or double-counts a block fails here even if its own checks pass.
    void TearDown() override {
        EXPECT_EQ(TrackedMemory.BlockCount, startCount);
        EXPECT_EQ(TrackedMemory.TotalSize, startTotal);
        LogTest::TearDown();
    }
    int startCount = 0;
    long long startTotal = 0;
};
}  // namespace

TEST_F(TrackedMemoryTest, HeaderKeepsTheFileNameTail) {
    struct Case {
        const char* file;
        const char* kept;
    };
    // Names longer than 15 characters keep their last 15: the 26-letter alphabet keeps l to z. A
    // 15-character name is stored whole, and a null name is stored as an empty string.
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz", "lmnopqrstuvwxyz"},
        {"abcdefghijklmno", "abcdefghijklmno"},
        {"a.cp", "a.cp"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        void* block = TrackedAlloc(8, c.file, 70000);
        ASSERT_NE(block, nullptr);
        EXPECT_STREQ(HeaderOf(block)->FileName, c.kept);
        // The line is stored in 16 bits, so 70000 is kept as 70000 & 0xFFFF, which is 4464.
        EXPECT_EQ(HeaderOf(block)->Line, 70000 & 0xFFFF);
        EXPECT_EQ(HeaderOf(block)->Size, 8);
        TrackedFree(block);
    }
    // A line of -1 is stored as 65535, its low 16 bits.
    void* logWriterBlock = TrackedAlloc(1, nullptr, -1);
    EXPECT_EQ(HeaderOf(logWriterBlock)->Line, 65535);
    TrackedFree(logWriterBlock);
}

// A call that names no site is named after itself, so the leak dump can
// point at it; each form of allocation carries its own line.
TEST_F(TrackedMemoryTest, UnnamedAllocationsCarryTheirCallSite) {
    // All three calls sit on the next line, so each default argument must record that line and not
    // one inside the allocator.
    const int line = __LINE__ + 1;
    void* blocks[] = {TrackedAlloc(4), TrackedAllocZero(4), TrackedRealloc(nullptr, 4)};
    for (void* block : blocks) {
        ASSERT_NE(block, nullptr);
        EXPECT_STREQ(HeaderOf(block)->FileName, "memory_test.cpp");  // the last 15 characters
        EXPECT_EQ(HeaderOf(block)->Line, line);
        TrackedFree(block);
    }
    void* grown = TrackedAlloc(4);
    // A reallocation gets the line of the realloc call, not the line where the block was first
    // allocated.
    const int reallocLine = __LINE__ + 1;
    grown = TrackedRealloc(grown, 64);
    EXPECT_EQ(HeaderOf(grown)->Line, reallocLine);
    TrackedFree(grown);
}

TEST_F(TrackedMemoryTest, IdsCountEveryAllocationAndWrap) {
    // The id counter is 16 bits. Starting it at 65535 gives a that id, wraps b to 0, and a
    // reallocation takes the next id, 1.
    TrackedMemory.IdCounter = 65535;
    void* a = TrackedAlloc(4);
    void* b = TrackedAlloc(4);
    EXPECT_EQ(HeaderOf(a)->AllocationId, 65535);
    EXPECT_EQ(HeaderOf(b)->AllocationId, 0);
    b = TrackedRealloc(b, 8);
    EXPECT_EQ(HeaderOf(b)->AllocationId, 1);
    TrackedFree(a);
    TrackedFree(b);
}

TEST_F(TrackedMemoryTest, BlockLinesShowDataBytes) {
    struct Case {
        std::vector<unsigned char> data;
        const char* expected;
    };
    std::vector<unsigned char> hundred(100);
    for (int i = 0; i < 100; ++i) hundred[i] = static_cast<unsigned char>('a' + i % 26);
    // Each line shows at most the first 16 data bytes, as text with unprintable bytes turned into
    // dots and then as hex. The size is also shown in kilobytes: 100 / 1024 prints as 0.098.
    const Case cases[] = {
        {{0x41, 0x0A, 0xC8},
         "\tsize:3(0.003kb)  file:t  line:7  ID:ID  addr:ADDR  data:<A..> [41 0a c8]\r\n"},
        {{}, "\tsize:0(0.000kb)  file:t  line:7  ID:ID  addr:ADDR  data:<> ]\r\n"},
        {hundred,
         "\tsize:100(0.098kb)  file:t  line:7  ID:ID  addr:ADDR  data:<abcdefghijklmnop> "
         "[61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70]\r\n"},
    };
    TrackedMemory.TrapSize = 12345;  // log nothing while allocating
    for (const Case& c : cases) {
        // Reopening the log for each case makes ReadLog return just the one block line; the time
        // prefix is switched off again right after.
        InitLogFile();
        EngineLog.NoTimePrefix = 1;
        void* block = TrackedAlloc(c.data.size(), "t", 7);
        if (!c.data.empty()) std::memcpy(block, c.data.data(), c.data.size());
        LogMemoryBlock(HeaderOf(block));
        // Ids come from the shared counter, so they are masked as well as addresses.
        const std::string log = MaskAfter(MaskAddresses(ReadLog()), "ID:", "0123456789", "ID");
        EXPECT_EQ(log, c.expected);
        TrackedFree(block);
    }
    TrackedMemory.TrapSize = 0;
}

// With the trap size left at 0, a 5-byte block writes nothing, but a 0-byte block logs both its
// allocation and its free.
TEST_F(TrackedMemoryTest, DefaultTrapLogsZeroByteBlocksOnly) {
    void* sized = TrackedAlloc(5);
    TrackedFree(sized);
    EXPECT_EQ(ReadLog(), "");
    void* empty = TrackedAlloc(0);
    TrackedFree(empty);
    const std::string log = MaskAddresses(ReadLog());
    EXPECT_NE(log.find("mem alloc  \tsize:0(0.000kb)"), std::string::npos) << log;
    EXPECT_NE(log.find("mem free  \tsize:0(0.000kb)"), std::string::npos) << log;
    // Freeing null is accepted and returns 0, not the -1 given for pointers the allocator does not
    // own.
    EXPECT_EQ(TrackedFree(nullptr), 0);
}

TEST_F(TrackedMemoryTest, ReallocKeepsContentsAndZeroesTheGrowth) {
    // A null pointer makes the realloc act as a plain allocation, counted in the total size.
    void* fresh = TrackedRealloc(nullptr, 100);
    EXPECT_EQ(HeaderOf(fresh)->Size, 100);
    EXPECT_EQ(TrackedMemory.TotalSize, startTotal + 100);
    TrackedFree(fresh);

    auto* bytes = static_cast<unsigned char*>(TrackedAlloc(4));
    // Allocated after bytes, this block is its list neighbour, so moving bytes must relink it; the
    // corruption checks below catch a stale link.
    void* older = TrackedAlloc(16);  // a neighbour whose links change
    std::memcpy(bytes, "\x01\x02\x03\x04", 4);
    const int countBefore = TrackedMemory.BlockCount;
    bytes = static_cast<unsigned char*>(TrackedRealloc(bytes, 4096));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, "\x01\x02\x03\x04", 4), 0);
    // Every byte past the old 4 must be zero, and the block count must stay the same because the
    // block is replaced, not added.
    for (int i = 4; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(TrackedMemory.BlockCount, countBefore);
    EXPECT_EQ(CheckMemoryCorruption(), 0);
    TrackedFree(older);
    TrackedFree(bytes);
    EXPECT_EQ(CheckMemoryCorruption(), 0);
}

TEST_F(TrackedMemoryTest, AllocZeroClears) {
    auto* bytes = static_cast<unsigned char*>(TrackedAllocZero(64));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
    TrackedFree(bytes);
}

TEST_F(TrackedMemoryTest, CorruptionCheckFindsADamagedHeader) {
    void* a = TrackedAlloc(8, "victim.cpp", 3);
    void* b = TrackedAlloc(8);
    EXPECT_EQ(CheckMemoryCorruption(), 0);
    // Flipping one bit in the file name makes the header disagree with its guard copy. The dump
    // then shows the damaged name: v becomes w.
    HeaderOf(a)->FileName[0] ^= 1;
    EXPECT_EQ(CheckMemoryCorruption(), -1);
    EXPECT_NE(ReadLog().find("以下のメモリ確保情報が破損しました\tsize:8(0.008kb)  file:wictim.cpp"),
              std::string::npos);
    HeaderOf(a)->FileName[0] ^= 1;
    EXPECT_EQ(CheckMemoryCorruption(), 0);
    // A link damaged together with its guard copy leads nowhere live: the
    // walk reports it instead of following it.
    TrackedBlockHeader* savedOlder = HeaderOf(b)->Older;
    alignas(16) static unsigned char wild[256];
    // The link is pointed into a static zero buffer, and the guard copy is rewritten to match, so
    // only the walk's own check of the link can catch it. The dump below must also cope with the
    // bad link.
    HeaderOf(b)->Older = reinterpret_cast<TrackedBlockHeader*>(wild + 64);
    std::memcpy(HeaderOf(b)->GuardCopy, HeaderOf(b), TRACKED_GUARDED_BYTES);
    EXPECT_EQ(CheckMemoryCorruption(), -1);
    DumpMemoryAllocations();
    HeaderOf(b)->Older = savedOlder;
    std::memcpy(HeaderOf(b)->GuardCopy, HeaderOf(b), TRACKED_GUARDED_BYTES);
    EXPECT_EQ(CheckMemoryCorruption(), 0);
    TrackedFree(a);
    TrackedFree(b);
}

TEST_F(TrackedMemoryTest, RefusesSizesThatDoNotFit) {
    // Each size is refused by both allocation forms, including sizes near the top of size_t that
    // would wrap once the header is added.
    const std::size_t sizes[] = {static_cast<std::size_t>(-1), static_cast<std::size_t>(-100),
                                 TRACKED_MAX_SIZE, static_cast<std::size_t>(1) << 40};
    for (std::size_t size : sizes) {
        EXPECT_EQ(TrackedAlloc(size), nullptr);
        EXPECT_EQ(TrackedAllocZero(size), nullptr);
    }
    void* block = TrackedAlloc(4);
    EXPECT_EQ(TrackedRealloc(block, static_cast<std::size_t>(-1)), nullptr);
    // A refused reallocation returns null and leaves the old block and its size in place.
    EXPECT_EQ(HeaderOf(block)->Size, 4);  // the old block stays
    TrackedFree(block);
    // The log prints the requested size as a signed number, so size_t(-100) shows as -100.
    EXPECT_NE(ReadLog().find("不正なサイズのメモリ確保要求です size:-100 in TrackedAlloc"),
              std::string::npos);
}

TEST_F(TrackedMemoryTest, DoubleFreeAndForeignPointersAreRefused) {
    void* block = TrackedAlloc(32);
    EXPECT_EQ(TrackedFree(block), 0);
    // The second free of the same block is refused with -1, so the counts in teardown stay
    // balanced.
    EXPECT_EQ(TrackedFree(block), -1);
    alignas(16) static unsigned char foreign[256];
    // A pointer into a static buffer has no tracked header before it. Free and realloc both refuse
    // it and log their own names.
    EXPECT_EQ(TrackedFree(foreign + 128), -1);
    EXPECT_EQ(TrackedRealloc(foreign + 128, 8), nullptr);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("in TrackedFree"), std::string::npos);
    EXPECT_NE(log.find("in TrackedRealloc"), std::string::npos);
    EXPECT_EQ(CheckMemoryCorruption(), 0);
}

TEST_F(TrackedMemoryTest, EmptyDumpShowsHeadingAndZeroTotals) {
    DumpMemoryAllocations();
    // The exact text holds only when no tracked block was live before the test began.
    if (startCount == 0) {
        EXPECT_EQ(ReadLog(), "\r\nAlloc memory dump\r\n\tTotal size:0(0.000kb)  Alloc num:0\r\n\r\n");
    }
}

TEST_F(TrackedMemoryTest, ThreadsShareTheAllocator) {
    // Four threads run with seeds 7, 14, 21 and 28. Each makes sizes from 1 to 97 bytes and grows
    // every third block to 200 bytes. Each frees its oldest block on odd steps, so all threads'
    // allocations and frees share one block list at the same time.
    auto worker = [](int seed) {
        std::vector<void*> blocks;
        for (int i = 0; i < 2000; ++i) {
            blocks.push_back(TrackedAlloc(static_cast<std::size_t>(1 + (i * seed) % 97)));
            if (i % 3 == 0) blocks.back() = TrackedRealloc(blocks.back(), 200);
            if (i % 2 == 1) {
                TrackedFree(blocks.front());
                blocks.erase(blocks.begin());
            }
        }
        for (void* block : blocks) TrackedFree(block);
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) threads.emplace_back(worker, t * 7);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(CheckMemoryCorruption(), 0);
}

TEST_F(TrackedMemoryTest, ManyBlocksFreedInAnyOrder) {
    std::vector<void*> blocks;
    for (int i = 0; i < 5000; ++i) blocks.push_back(TrackedAlloc(8));
    for (std::size_t i = 0; i < blocks.size(); i += 2) EXPECT_EQ(TrackedFree(blocks[i]), 0);
    EXPECT_EQ(CheckMemoryCorruption(), 0);
    // Odd indices are freed from 4999 down to 1. The next step wraps i below zero to the largest
    // size_t, which fails the bound check and ends the loop.
    for (std::size_t i = blocks.size() - 1; i < blocks.size(); i -= 2) EXPECT_EQ(TrackedFree(blocks[i]), 0);
    EXPECT_EQ(CheckMemoryCorruption(), 0);
}
