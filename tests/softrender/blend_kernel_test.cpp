/*
 * Checks the per-pixel blend kernel against hand-worked values: the channel helpers first, then
 * BlendPixel for the modes at 32 and 16 bits, then StepPixel, which decides whether a texel paints
 * at all before it blends. BlendSetup values come from MakeBlendSetup and carry the parameter, the
 * brightness and a blend-graph opacity table. Most tests build them through the fixture, so the
 * graph table is the fully opaque one unless a test supplies its own.
 */
#include <gtest/gtest.h>

#include "pixel_helpers.h"
#include "softrender/kernels/blend_kernel.h"

namespace {

using namespace BlendKernel;

class BlendKernelTest : public ::testing::Test {
protected:
    // Brightness defaults to 0xFFFFFF; the tests that pass another value also instantiate
    // BlendPixel with its third template argument false.
    static BlendSetup Setup(int p, uint32_t bright = 0xFFFFFF) {
        return MakeBlendSetup(p, bright, kShowAll.Opacity);
    }
    // Parameter 0 and range 0 give a table that is already 255 at index 0 and at 128 (see the
    // border-table test), so graph coverage hides nothing there.
    static constexpr BlendGraphBorderTable kShowAll = BuildBlendGraphBorderTable(0, 0);
};

TEST_F(BlendKernelTest, ChannelArithmetic) {
    // Weight 128 of 0 toward 255 gives 127, not 128, and weight 255 gives the second operand
    // exactly, so the weighting truncates rather than rounds.
    EXPECT_EQ(Mix8(0, 255, 128), 127u);
    EXPECT_EQ(Mix8(255, 0, 255), 0u);
    EXPECT_EQ(Mix16(255, 0, 65025), 1u);  // the >> 16 weight never quite reaches 0
    EXPECT_EQ(Mix24(200, 10, 255u * 255 * 255), 12u);
    // The third argument is the field maximum: 255 for an 8-bit channel, 31 for a 5-bit one, where
    // 20 + 10 = 30 stays below it.
    EXPECT_EQ(SatAdd(250, 10, 255), 255u);
    EXPECT_EQ(SatAdd(20, 10, 31), 30u);
    // Floors at 0 instead of wrapping.
    EXPECT_EQ(SatSub(3, 10), 0u);
    BlendSetup k = Setup(200);
    // Both results come from the parameter-200 difference row: 200 * 100 / 255 truncates to 78,
    // and 200 * 31 / 255 likewise to 24.
    EXPECT_EQ(TableMix(k.DiffParam, 0, 31), 24u);
    EXPECT_EQ(TableMix(k.DiffParam, 100, 0), 22u);  // 100 - 78
}

TEST_F(BlendKernelTest, Modes32) {
    struct Case {
        const char* name;
        uint32_t got, want;
    };
    // p254 sits beside p255 to show that add saturates the same way just below the full parameter.
    const BlendSetup p100 = Setup(100), p128 = Setup(128), p255 = Setup(255), p254 = Setup(254);
    // Most cases keep the destination's byte 3 (170 or 33) and ignore the source's. The halving
    // form zeroes it, and the white copy takes the whole source pixel. Subtract takes the source
    // from the destination per channel: 200 - 100, 1 - 0, and 0 - 1 floored to 0. Alpha coverage
    // 255 still gives 254, not 255.
    const Case cases[] = {
        {"blend p100",
         BlendPixel<Depth32, kBlend, true, Cov::None>(Px32(255, 0, 100, 9), 0, 0, Px32(0, 255, 100, 170),
                                                      p100),
         Px32(99, 155, 100, 170)},
        {"halving p128",
         BlendPixel<Depth32, kBlend, true, Cov::None, Form::Halve>(Px32(255, 100, 255, 77), 0, 0,
                                                                   Px32(10, 200, 0, 170), p128),
         Px32(132, 150, 127, 0)},
        {"general p128 keeps byte 3",
         BlendPixel<Depth32, kBlend, true, Cov::None>(Px32(0, 0, 255, 9), 0, 0, Px32(0, 0, 0, 170), p128),
         Px32(0, 0, 127, 170)},
        // Channels saturate on their own; byte 3 is kept.
        {"add p255",
         BlendPixel<Depth32, kAdd, true, Cov::None>(Px32(100, 0, 1, 9), 0, 0, Px32(200, 1, 255, 170), p255),
         Px32(255, 1, 255, 170)},
        {"add p254",
         BlendPixel<Depth32, kAdd, true, Cov::None>(Px32(100, 0, 1, 9), 0, 0, Px32(200, 1, 255, 170), p254),
         Px32(255, 1, 255, 170)},
        {"add low bits",
         BlendPixel<Depth32, kAdd, true, Cov::None>(Px32(1, 1, 1, 0), 0, 0, Px32(1, 1, 1, 0), p255),
         Px32(2, 2, 2, 0)},
        {"sub p255",
         BlendPixel<Depth32, kSub, true, Cov::None>(Px32(100, 0, 1, 9), 0, 0, Px32(200, 1, 0, 170), p255),
         Px32(100, 1, 0, 170)},
        {"multiply",
         BlendPixel<Depth32, kMultiply, true, Cov::None>(Px32(128, 255, 0, 9), 0, 0, Px32(200, 100, 255, 170),
                                                         p100),
         Px32(100, 99, 0, 170)},
        {"multiply graph 255",
         BlendPixel<Depth32, kMultiply, true, Cov::Graph>(Px32(128, 255, 0, 9), 0, 255,
                                                          Px32(200, 100, 255, 170), p100),
         Px32(99, 99, 0, 170)},
        {"inverted p255",
         BlendPixel<Depth32, kInvBlend, true, Cov::None>(Px32(0, 100, 255, 9), 0, 0, Px32(0, 100, 255, 170),
                                                         p255),
         Px32(254, 154, 0, 170)},
        {"product p128",
         BlendPixel<Depth32, kProduct, true, Cov::None>(Px32(128, 255, 0, 9), 0, 0, Px32(200, 100, 255, 170),
                                                        p128),
         Px32(150, 99, 127, 170)},
        {"copy white whole pixel",
         BlendPixel<Depth32, kCopy, true, Cov::None>(Px32(1, 2, 3, 4), 0, 0, Px32(9, 9, 9, 170), p100),
         Px32(1, 2, 3, 4)},
        {"alpha 128 over black",
         BlendPixel<Depth32, kCopy, true, Cov::Alpha>(Px32(255, 255, 255, 128), 128, 0, Px32(0, 0, 0, 33),
                                                      p100),
         Px32(127, 127, 127, 33)},
        {"alpha 255 translucent",
         BlendPixel<Depth32, kCopy, true, Cov::Alpha>(Px32(255, 255, 255, 255), 255, 0, Px32(0, 0, 0, 33),
                                                      p100),
         Px32(254, 254, 254, 33)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

    // Non-white brightness: 0x808080 roughly halves the inverted result (254, 154 become 127, 77).
    // 0x4080FF scales a white copy byte for byte to 255, 128, 64, while byte 3 stays the
    // destination's 170, unlike the white copy above.
    const BlendSetup dim = Setup(255, 0x808080), rgb = Setup(100, 0x4080FF);
    EXPECT_EQ((BlendPixel<Depth32, kInvBlend, false, Cov::None>(Px32(0, 100, 255, 9), 0, 0,
                                                                Px32(0, 100, 255, 170), dim)),
              Px32(127, 77, 0, 170));
    EXPECT_EQ(
        (BlendPixel<Depth32, kCopy, false, Cov::None>(Px32(255, 255, 255, 9), 0, 0, Px32(1, 2, 3, 170), rgb)),
        Px32(255, 128, 64, 170));
}

TEST_F(BlendKernelTest, Modes16) {
    const BlendSetup p200 = Setup(200), p128 = Setup(128), p255 = Setup(255), dim = Setup(200, 0xFEFEFE);
    // Px16 fields are 5, 6 and 5 bits wide, so full white is (31, 63, 31); the Lerp6 form at p200
    // over black gives (24, 50, 24).
    EXPECT_EQ((BlendPixel<Depth16, kBlend, true, Cov::None, Form::Lerp6>(Px16(31, 63, 31), 0, 0, 0, p200)),
              Px16(24, 50, 24));
    // 0xFEFEFE, just short of white, takes the non-white path and lands one or two steps below the
    // Lerp6 result at the same parameter.
    EXPECT_EQ((BlendPixel<Depth16, kBlend, false, Cov::None>(Px16(31, 63, 31), 0, 0, 0, dim)),
              Px16(23, 48, 23));
    EXPECT_EQ((BlendPixel<Depth16, kBlend, true, Cov::None, Form::Halve>(Px16(31, 63, 31), 0, 0, 0, p128)),
              Px16(15, 31, 15));
    EXPECT_EQ(
        (BlendPixel<Depth16, kMultiply, true, Cov::None>(Px16(31, 63, 31), 0, 0, Px16(16, 32, 16), p128)),
        Px16(15, 31, 15));
    // An inverted blend of a black source over black at p255 yields full white.
    EXPECT_EQ((BlendPixel<Depth16, kInvBlend, true, Cov::None>(0, 0, 0, 0, p255)), Px16(31, 63, 31));
    // Add and subtract saturate each field on its own.
    EXPECT_EQ((BlendPixel<Depth16, kAdd, true, Cov::None>(Px16(1, 1, 1), 0, 0, Px16(31, 63, 31), p255)),
              Px16(31, 63, 31));
    EXPECT_EQ((BlendPixel<Depth16, kAdd, true, Cov::None>(Px16(1, 1, 1), 0, 0, Px16(1, 1, 1), p255)),
              Px16(2, 2, 2));
    EXPECT_EQ((BlendPixel<Depth16, kSub, true, Cov::None>(0, 0, 0, 0, p255)), 0u);
    // The source is taken from the destination per field, floored at 0: 2 - 0 = 2, 17 - 33 becomes
    // 0, 20 - 1 = 19.
    EXPECT_EQ((BlendPixel<Depth16, kSub, true, Cov::None>(Px16(0, 33, 1), 0, 0, Px16(2, 17, 20), p255)),
              Px16(2, 0, 19));
    EXPECT_EQ((BlendPixel<Depth16, kSub, true, Cov::None>(0, 0, 0, Px16(31, 63, 31), p255)),
              Px16(31, 63, 31));
}

// After depth and mode, the fourth StepPixel flag enables the blend graph, the fifth marks an
// alpha source and the sixth is the transparency flag. The third call argument is the alpha, and
// the fifth is the transparent colour compared with the second.
TEST_F(BlendKernelTest, StepDecidesTransparencyAndAlpha) {
    const BlendSetup k = Setup(255);
    uint32_t d = Px32(0, 0, 0, 170);
    // Alpha source with the transparency flag: 0 skips, 255 copies all four bytes.
    StepPixel<Depth32, kCopy, true, false, true, true>(Px32(255, 255, 255, 0), 0, 0, 0, 0, d, k);
    EXPECT_EQ(d, Px32(0, 0, 0, 170));
    StepPixel<Depth32, kCopy, true, false, true, true>(Px32(255, 255, 255, 255), 0, 255, 0, 0, d, k);
    // Unlike BlendPixel with Cov::Alpha, which at 255 gives 254 and keeps the destination byte 3,
    // this path replaces byte 3 too.
    EXPECT_EQ(d, Px32(255, 255, 255, 255));
    // Without the flag alpha 0 still never paints, even in multiply mode.
    d = Px32(50, 60, 70, 1);
    StepPixel<Depth32, kMultiply, true, false, true, false>(Px32(0, 0, 0, 0), 0, 0, 0, 0, d, k);
    EXPECT_EQ(d, Px32(50, 60, 70, 1));
    // Direct source: the whole 32-bit value, byte 3 included, is the key.
    StepPixel<Depth32, kCopy, true, false, false, true>(Px32(1, 2, 3, 4), Px32(1, 2, 3, 4), 0, 0,
                                                        Px32(1, 2, 3, 4), d, k);
    // The key equals the transparent colour, so nothing is written.
    EXPECT_EQ(d, Px32(50, 60, 70, 1));
    StepPixel<Depth32, kCopy, true, false, false, true>(Px32(1, 2, 3, 5), Px32(1, 2, 3, 5), 0, 0,
                                                        Px32(1, 2, 3, 4), d, k);
    // Only byte 3 differs from the key (5 against 4), which is enough to paint, and byte 3 comes
    // from the source.
    EXPECT_EQ(d, Px32(1, 2, 3, 5));
    // Blend graph opacity 0 (border table of p = 255, range 0) leaves the copy
    // alone and makes the multiply black.
    static constexpr BlendGraphBorderTable kHideAll = BuildBlendGraphBorderTable(255, 0);
    const BlendSetup hidden = MakeBlendSetup(255, 0xFFFFFF, kHideAll.Opacity);
    d = Px32(5, 6, 7, 8);
    StepPixel<Depth32, kCopy, true, true, false, false>(Px32(200, 200, 200, 0), 0, 0, 0, 0, d, hidden);
    EXPECT_EQ(d, Px32(5, 6, 7, 8));
    StepPixel<Depth32, kMultiply, true, true, false, false>(Px32(200, 200, 200, 0), 0, 0, 0, 0, d, hidden);
    // Multiply at opacity 0 blacks out the channels while byte 3 keeps its 8.
    EXPECT_EQ(d, Px32(0, 0, 0, 8));
}

}  // namespace
