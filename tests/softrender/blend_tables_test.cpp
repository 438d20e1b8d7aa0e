#include <gtest/gtest.h>

#include "softrender/blend_tables.h"

namespace {

class BlendTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildMemImgBlendTables(); }
};

TEST_F(BlendTables, MulTable) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(BlendMulTable[255][i], i);
        EXPECT_EQ(BlendMulTable[i][255], i);
    }
    EXPECT_EQ(BlendMulTable[1][254], 0);
    EXPECT_EQ(BlendMulTable[128][255], 128);
    EXPECT_EQ(BlendMulTable[100][200], 78);
}

TEST_F(BlendTables, DiffTableTruncatesTowardZero) {
    const int32_t* row200 = &BlendDiffTable[200][255];
    EXPECT_EQ(row200[100], 78);
    EXPECT_EQ(row200[-100], -78);
    EXPECT_EQ(BlendDiffTable[128][255 - 1], 0);
    EXPECT_EQ(BlendDiffTable[255][0], -255);
    EXPECT_EQ(BlendDiffTable[7][511], 0);
}

TEST_F(BlendTables, Lerp6Table) {
    for (int n = 0; n < 64; ++n) {
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(BlendLerp6Table[63][n][k], n);
            EXPECT_EQ(BlendLerp6Table[0][n][k], k);
        }
    }
    EXPECT_EQ(BlendLerp6Table[32][31][0], 15);
    EXPECT_EQ(BlendLerp6Table[43][10][20], 13);
}

struct BorderCase {
    int param, range;
    int firstNonZero, firstFull;  // -1 when none
    int at128;
};

TEST_F(BlendTables, BorderTableRamps) {
    const BorderCase cases[] = {
        {0, 0, 0, 0, 255},       {0, 200, 0, 0, 255},     {255, 0, 255, -1, 0},  {255, 255, 255, -1, 0},
        {128, 0, 128, 129, 128}, {128, 255, 1, 255, 128}, {64, 31, 41, 72, 255},
    };
    for (const BorderCase& c : cases) {
        BuildBlendGraphBorderTable(c.param, c.range);
        int firstNonZero = -1, firstFull = -1;
        for (int i = 255; i >= 0; --i) {
            if (BlendGraphBorderTable[i] != 0) firstNonZero = i;
            if (BlendGraphBorderTable[i] == 255) firstFull = i;
        }
        SCOPED_TRACE(testing::Message() << "p=" << c.param << " r=" << c.range);
        EXPECT_EQ(firstNonZero, c.firstNonZero);
        EXPECT_EQ(firstFull, c.firstFull);
        EXPECT_EQ(BlendGraphBorderTable[128], c.at128);
    }
    BuildBlendGraphBorderTable(255, 0);
    EXPECT_EQ(BlendGraphBorderTable[255], 1);
    BuildBlendGraphBorderTable(128, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(BlendGraphBorderTable[i], i);
}

}  // namespace
