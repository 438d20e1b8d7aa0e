// The texel positions of a run of pixels, worked out several at a time and
// along the shortcuts of the run (a 1/w that does not change along the row,
// one known to be positive throughout, any other), against each pixel's own
// texel from its own accumulators: they must be the same for every pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "softrender/triangle3d/triangle3d_leaf.h"

namespace {

struct RunCase {
    const char* name;
    uint32_t u, v, w, du, dv, dw;  // 0 in du, dv: random steps
    bool randomStart;              // u and v random below w
};

// 1/w in the 2^26 scale of the set-up: 1.0 is 1 << 26.
constexpr uint32_t kRhwOne = 1u << 26;

const RunCase kTexelRunCases[] = {
    {"same w, one", 0, 0, kRhwOne, 0, 0, 0, true},
    {"same w, a half", 0, 0, kRhwOne / 2, 0, 0, 0, true},
    {"same w, small", 0, 0, 37, 0, 0, 0, true},
    {"same w, zero", 0, 0, 0, 0, 0, 0, true},
    {"same w, negative", uint32_t(-int32_t(kRhwOne / 3)), uint32_t(-int32_t(kRhwOne / 4)),
     uint32_t(-int32_t(kRhwOne)), 0, 0, 0, false},
    {"w falling", 0, 0, kRhwOne, 0, 0, uint32_t(-int32_t(kRhwOne / 600)), true},
    {"w rising", 0, 0, kRhwOne / 2, 0, 0, kRhwOne / 600, true},
    {"w through zero", 0, 0, kRhwOne / 64, 0, 0, uint32_t(-int32_t(kRhwOne / 1000)), true},
    // A 1/w step so large that the accumulator wraps to negative values
    // inside the run and back to positive by its end: both ends are
    // positive, yet pixels 16 to 30 see a negative 1/w with negative u/w
    // and v/w, which show the texel of their positive twin.
    {"w wrapping inside the run", 0xC4653600u, 0xC4653600u, 1000, 0, 0, 0x08500000u, false},
};

class TexelRunCases : public ::testing::TestWithParam<RunCase> {};

TEST_P(TexelRunCases, EveryPixelGetsItsOwnTexel) {
    const RunCase& c = GetParam();
    std::mt19937 rng(20261215);
    for (int round = 0; round < 200; ++round) {
        const uint32_t width = 1 + rng() % 512, height = 1 + rng() % 512;
        const Triangle3DTexelRun run = {float(width), float(height), int32_t(width) - 1, int32_t(height) - 1};
        const int count = 1 + int(rng() % 256);
        uint32_t u = c.u, v = c.v;
        const uint32_t w = c.w;
        if (c.randomStart && w > 0 && int32_t(w) > 0) u = rng() % w, v = rng() % w;
        const uint32_t du = c.du ? c.du : uint32_t(int32_t(rng() % 2001) - 1000) * 64;
        const uint32_t dv = c.dv ? c.dv : uint32_t(int32_t(rng() % 2001) - 1000) * 64;
        const uint32_t dw = c.dw;
        std::vector<uint32_t> out(size_t((count + kTri3DRun - 1) / kTri3DRun * kTri3DRun));
        run(out.data(), count, u, v, w, du, dv, dw);
        int shown = 0;
        for (int j = 0; j < count; ++j) {
            const uint32_t uj = u + uint32_t(j) * du, vj = v + uint32_t(j) * dv, wj = w + uint32_t(j) * dw;
            const uint32_t want = Triangle3DTexel<true>(uj, vj, wj, float(width), float(height),
                                                        int32_t(width) - 1, int32_t(height) - 1);
            ASSERT_EQ(out[size_t(j)], want) << "pixel " << j << " of " << count << ", round " << round;
            shown += want != kTri3DNoTexel;
        }
        if (c.w == 0) {
            EXPECT_EQ(shown, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TexelRunCases, ::testing::ValuesIn(kTexelRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ? *p : '_';
                             return name;
                         });

}  // namespace
