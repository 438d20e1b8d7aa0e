// Additive and subtractive drawing of straight-alpha texels, every texel value
// against every alpha: the scalar loop is held to the closed form below, and
// each vector form to the scalar loop byte for byte. The vector forms get the
// amount from one high 16-bit product per channel, floor(x * (a * p) /
// 65536); this shows that it is the scalar kernel's value for all inputs, not
// only for the random ones of the differential tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "draw_fixtures.h"
#include "morvel.h"
#include "softrender/draw/memimg_draw.h"
#include "vector_forms.h"

namespace {

constexpr int kSide = 256;  // texel column x = channel value, row = alpha

uint32_t Texel(int x, int alpha) {
    const uint32_t blue = static_cast<uint32_t>(x), green = 255u - blue, red = (blue * 97u) & 0xFF;
    return static_cast<uint32_t>(alpha) << 24 | red << 16 | green << 8 | blue;
}
uint32_t DestPixel(int x, int y) {
    const uint32_t v = static_cast<uint32_t>(x * 7 + y * 13);
    return (v * 0x01030507u) ^ 0x5A000000u;  // byte 3 varies too and must be kept
}

// The amount a channel x of alpha a adds or takes away at parameter p: an
// opaque texel with the transparency flag is scaled by p / 255 (truncated),
// every other texel by a * p / 65536 (floored); alpha 0 draws nothing.
uint32_t Amount(uint32_t x, uint32_t a, uint32_t p, bool flag) {
    if (flag && a == 255) return x * p / 255;
    return x * a * p >> 16;
}

uint32_t Expected(uint32_t s, uint32_t d, int mode, uint32_t p, bool flag) {
    const uint32_t a = s >> 24;
    if (a == 0) return d;
    uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t dc = d >> shift & 0xFF, amount = Amount(s >> shift & 0xFF, a, p, flag);
        const uint32_t c = mode == MORVEL_BLEND_ADD ? std::min(dc + amount, 255u)
                           : dc > amount            ? dc - amount
                                                    : 0;
        out |= c << shift;
    }
    return out;
}

class AddSubAmountTest : public DrawContextTest {
protected:
    TestImage source_{kSide, kSide, MEMIMG_FORMAT_XRGB32, false, true};

    void SetUp() override {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) source_.Set(x, y, Texel(x, y));
    }
    // The destination after one draw in the given form.
    std::vector<uint32_t> Draw(PixelVectorForm form, int mode, int p, bool flag) {
        TestImage dest(kSide, kSide, MEMIMG_FORMAT_XRGB32);
        if (destPixels_.empty())
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) destPixels_.push_back(DestPixel(x, y));
        for (int y = 0; y < kSide; ++y)
            std::memcpy(dest.At(0, y), &destPixels_[static_cast<size_t>(y) * kSide], 4 * kSide);
        State(mode, p, 0xFFFFFF, RECT{0, 0, kSide, kSide});
        EXPECT_TRUE(SetPixelVectorForm(form));
        BlitMemImgAt(ctx_, &dest.view, &source_.view, 0, 0, flag ? 1 : 0);
        SetPixelVectorForm(BestPixelVectorForm());
        std::vector<uint32_t> out(static_cast<size_t>(kSide) * kSide);
        for (int y = 0; y < kSide; ++y)
            std::memcpy(&out[static_cast<size_t>(y) * kSide], dest.At(0, y), 4 * kSide);
        return out;
    }
    std::vector<uint32_t> destPixels_;
};

TEST_F(AddSubAmountTest, EveryTexelAndAlphaMatchesTheClosedFormInEveryForm) {
    struct Case {
        int mode;
        bool flag;
        bool everyParam;  // all 256 parameters, else the edges and the middle
                          // (the closed form is checked on those; every form on all)
    };
    const Case kCases[] = {{MORVEL_BLEND_ADD, true, true},
                           {MORVEL_BLEND_ADD, false, false},
                           {MORVEL_BLEND_SUB, true, false},
                           {MORVEL_BLEND_SUB, false, false}};
    const int kSomeParams[] = {0, 1, 2, 3, 127, 128, 129, 253, 254, 255};
    for (const Case& c : kCases) {
        std::vector<int> params;
        if (c.everyParam)
            for (int p = 0; p < 256; ++p) params.push_back(p);
        else
            params.assign(std::begin(kSomeParams), std::end(kSomeParams));
        for (int p : params) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flag " << c.flag << " p " << p);
            const std::vector<uint32_t> scalar = Draw(PixelVectorForm::Scalar, c.mode, p, c.flag);
            const bool closedForm =
                std::find(std::begin(kSomeParams), std::end(kSomeParams), p) != std::end(kSomeParams);
            int wrong = closedForm ? 0 : 4;
            for (int y = 0; y < kSide && wrong < 4; ++y)
                for (int x = 0; x < kSide && wrong < 4; ++x) {
                    const uint32_t want =
                        Expected(Texel(x, y), DestPixel(x, y), c.mode, static_cast<uint32_t>(p), c.flag);
                    if (scalar[static_cast<size_t>(y) * kSide + x] != want) {
                        ++wrong;
                        ADD_FAILURE() << "scalar at x " << x << " alpha " << y << ": " << std::hex
                                      << scalar[static_cast<size_t>(y) * kSide + x] << " != " << want;
                    }
                }
            for (PixelVectorForm form :
                 {PixelVectorForm::Sse2, PixelVectorForm::Avx2, PixelVectorForm::Avx512}) {
                if (!IsPixelVectorFormAvailable(form)) continue;
                ASSERT_TRUE(Draw(form, c.mode, p, c.flag) == scalar) << PixelVectorFormName(form);
            }
        }
    }
}

// Rows of every width around the whole-vector sizes, drawn at every start
// within a cache line (and from every source column through a clipped left
// edge): a wide loop that stores whole lines blends the row's ends as groups
// that overlap their neighbours, which must leave each pixel as the scalar
// loop does, also where an end group is all clear, all opaque or a mix.
TEST_F(AddSubAmountTest, RowEndsAtEveryAlignmentMatchTheScalarLoop) {
    constexpr int kDestW = 300, kRows = 4;
    const int kWidths[] = {15, 16, 17, 31, 33, 63, 64, 65, 79, 80, 81, 96, 127, 200, 255};
    // Row r of the source: 0 every texel translucent, 1 clear ends, 2 opaque
    // ends, 3 clear, opaque and translucent stretches of odd lengths.
    const auto texelAt = [](int x, int row, int width) -> uint32_t {
        const int alpha = 1 + (x * 37 + row * 11) % 254;
        const bool end = x < 16 || x >= width - 16;
        switch (row) {
        case 1: return Texel(x & 0xFF, end ? 0 : alpha);
        case 2: return Texel(x & 0xFF, end ? 255 : alpha);
        case 3: return Texel(x & 0xFF, (x / 7) % 3 == 0 ? 0 : (x / 7) % 3 == 1 ? 255 : alpha);
        default: return Texel(x & 0xFF, alpha);
        }
    };
    struct Case {
        int mode, p;
        bool flag;
    };
    const Case kCases[] = {{MORVEL_BLEND_ADD, 255, true},
                           {MORVEL_BLEND_ADD, 255, false},
                           {MORVEL_BLEND_ADD, 77, true},
                           {MORVEL_BLEND_SUB, 255, true},
                           {MORVEL_BLEND_SUB, 200, false}};
    for (int width : kWidths) {
        TestImage source(width, kRows, MEMIMG_FORMAT_XRGB32, false, true);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < width; ++x) source.Set(x, y, texelAt(x, y, width));
        for (const Case& c : kCases) {
            for (int at = -3; at < 17; ++at) {
                SCOPED_TRACE(testing::Message() << "width " << width << " at " << at << " mode " << c.mode
                                                << " p " << c.p << " flag " << c.flag);
                const auto draw = [&](PixelVectorForm form) {
                    TestImage dest(kDestW, kRows, MEMIMG_FORMAT_XRGB32);
                    for (int y = 0; y < kRows; ++y)
                        for (int x = 0; x < kDestW; ++x) dest.Set(x, y, DestPixel(x, y));
                    State(c.mode, c.p, 0xFFFFFF, RECT{0, 0, kDestW, kRows});
                    EXPECT_TRUE(SetPixelVectorForm(form));
                    BlitMemImgAt(ctx_, &dest.view, &source.view, at, 0, c.flag ? 1 : 0);
                    SetPixelVectorForm(BestPixelVectorForm());
                    return dest.bytes();
                };
                const std::vector<uint8_t> scalar = draw(PixelVectorForm::Scalar);
                for (PixelVectorForm form :
                     {PixelVectorForm::Sse2, PixelVectorForm::Avx2, PixelVectorForm::Avx512}) {
                    if (!IsPixelVectorFormAvailable(form)) continue;
                    ASSERT_TRUE(draw(form) == scalar) << PixelVectorFormName(form);
                }
            }
        }
    }
}

}  // namespace
