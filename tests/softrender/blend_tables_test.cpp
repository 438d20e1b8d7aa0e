/*
 * Checks the shared lookup tables returned by GetMemImgBlendTables: the 8-bit multiply table, the
 * signed difference table and the 6-bit interpolation table, plus the opacity ramps from
 * BuildBlendGraphBorderTable. One test also calls the getter from several threads at once and
 * checks that every caller sees the same, fully filled instance.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "softrender/kernels/blend_tables.h"

namespace {

const MemImgBlendTables& T() { return GetMemImgBlendTables(); }

// Entry [a][b] behaves as a * b / 255 truncated: 255 is the identity on either side, 1 * 254 drops
// to 0, and 100 * 200 / 255 = 78.4 gives 78.
TEST(BlendTables, MulTable) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(T().BlendMulTable[255][i], i);
        EXPECT_EQ(T().BlendMulTable[i][255], i);
    }
    EXPECT_EQ(T().BlendMulTable[1][254], 0);
    EXPECT_EQ(T().BlendMulTable[128][255], 128);
    EXPECT_EQ(T().BlendMulTable[100][200], 78);
}

TEST(BlendTables, DiffTableTruncatesTowardZero) {
    // Rows use index 255 as the zero difference, so pointing at [200][255] lets the test index by
    // signed difference directly; results truncate toward zero, giving -78 rather than -79.
    const int32_t* row200 = &T().BlendDiffTable[200][255];
    EXPECT_EQ(row200[100], 78);
    EXPECT_EQ(row200[-100], -78);
    // 128 * -1 / 255 = -0.5 truncates to 0.
    EXPECT_EQ(T().BlendDiffTable[128][255 - 1], 0);
    EXPECT_EQ(T().BlendDiffTable[255][0], -255);
    // The entry at index 511 holds 0.
    EXPECT_EQ(T().BlendDiffTable[7][511], 0);
}

TEST(BlendTables, Lerp6Table) {
    // The first index is the 6-bit weight on n, and 63 minus it is the weight on k.
    for (int n = 0; n < 64; ++n) {
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(T().BlendLerp6Table[63][n][k], n);
            EXPECT_EQ(T().BlendLerp6Table[0][n][k], k);
        }
    }
    EXPECT_EQ(T().BlendLerp6Table[32][31][0], 15);
    // (43 * 10 + 20 * 20) / 63 = 13.2, truncated to 13.
    EXPECT_EQ(T().BlendLerp6Table[43][10][20], 13);
}

// Threads that all ask for the tables first (each test runs in a process of
// its own) get one set, completely built, whoever builds it.
TEST(BlendTables, FirstUseFromManyThreadsSeesThemBuilt) {
    constexpr int kThreads = 8;
    std::vector<const MemImgBlendTables*> seen(kThreads);
    std::vector<int> wrong(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const MemImgBlendTables& t = GetMemImgBlendTables();
            seen[i] = &t;
            for (int n = 0; n < 256; ++n) {
                wrong[i] += t.BlendMulTable[n][255] != n;
                wrong[i] += t.BlendDiffTable[n][0] != -n;
                // 63 * w / 63 is just w, so weight w with n = 63 and k = 0 must return w.
                wrong[i] += t.BlendLerp6Table[n >> 2][63][0] != 63 * (n >> 2) / 63;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(wrong[i], 0) << "thread " << i;
    }
    // Once the tables exist, a further build call returns 0 and the getter still hands back the
    // same instance.
    EXPECT_EQ(BuildMemImgBlendTables(), 0);
    EXPECT_EQ(&GetMemImgBlendTables(), seen[0]);
}

struct BorderCase {
    int param, range;
    int firstNonZero, firstFull;  // -1 when none
    int at128;
};

TEST(BlendTables, BorderTableRamps) {
    // For p=64 r=31 the ramp starts at 41 and first reaches 255 at 72; p=128 r=255 rises from 1
    // and is the identity checked below.
    const BorderCase cases[] = {
        {0, 0, 0, 0, 255},       {0, 200, 0, 0, 255},     {255, 0, 255, -1, 0},  {255, 255, 255, -1, 0},
        {128, 0, 128, 129, 128}, {128, 255, 1, 255, 128}, {64, 31, 41, 72, 255},
    };
    for (const BorderCase& c : cases) {
        const BlendGraphBorderTable table = BuildBlendGraphBorderTable(c.param, c.range);
        int firstNonZero = -1, firstFull = -1;
        // Scanning downward leaves the lowest qualifying index in each variable.
        for (int i = 255; i >= 0; --i) {
            if (table.Opacity[i] != 0) firstNonZero = i;
            if (table.Opacity[i] == 255) firstFull = i;
        }
        SCOPED_TRACE(testing::Message() << "p=" << c.param << " r=" << c.range);
        EXPECT_EQ(firstNonZero, c.firstNonZero);
        EXPECT_EQ(firstFull, c.firstFull);
        EXPECT_EQ(table.Opacity[128], c.at128);
    }
    // With p=255 r=0 the last entry is 1 rather than 255, which is why that case has no full
    // entry.
    EXPECT_EQ(BuildBlendGraphBorderTable(255, 0).Opacity[255], 1);
    const BlendGraphBorderTable identity = BuildBlendGraphBorderTable(128, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(identity.Opacity[i], i);
    // Values outside 0..255 count as the nearer end (no division by zero).
    const BlendGraphBorderTable low = BuildBlendGraphBorderTable(-7, -1),
                                high = BuildBlendGraphBorderTable(300, 999);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(low.Opacity[i], BuildBlendGraphBorderTable(0, 0).Opacity[i]);
        EXPECT_EQ(high.Opacity[i], BuildBlendGraphBorderTable(255, 255).Opacity[i]);
    }
    // The table is a constant expression: a context's default costs nothing.
    static_assert(BuildBlendGraphBorderTable(128, 0).Opacity[128] == 128);
}

}  // namespace
