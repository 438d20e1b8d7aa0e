// Y'CbCr to pixels: the table vectors, the two paths' agreement, the
// integer path's vector forms against the tables, and the copies into the
// YUV surface formats.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "movie/movie.h"
#include "softrender/vector_forms.h"

namespace {

// Input samples and the expected 8-bit R, G and B values.
struct PixelCase {
    int y, u, v;
    int r, g, b;
};

// Converts one 2 x 2 block of equal samples on the given path.
std::array<int, 4> ConvertOne(int y, int u, int v, bool integerPath) {
    // ConvertOne builds the tables itself so that it can be called from tests with no fixture.
    BuildYuvToRgbTables();
    std::uint8_t ys[4] = {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y),
                          static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y)};
    std::uint8_t us[4], vs[4];
    for (int i = 0; i < 4; ++i) {
        us[i] = static_cast<std::uint8_t>(u);
        vs[i] = static_cast<std::uint8_t>(v);
    }
    // 4:2:0 for the integer path, 4:4:4 for the floating-point one.
    YuvPlanes p =
        integerPath ? YuvPlanes{ys, us, vs, 2, 2, 2, 1, 1, 1} : YuvPlanes{ys, us, vs, 2, 2, 2, 2, 2, 2};
    // Two rows of 8 bytes, i.e. a 2 x 2 BGRA image with pitch 8.
    std::uint8_t out[16] = {};
    ConvertYuvToBgra(p, out, 8, 2, 2);
    // The output is BGRA: byte 2 is R, 1 is G, 0 is B and 3 is alpha.
    return {out[2], out[1], out[0], out[3]};
}

class YuvVector : public ::testing::TestWithParam<PixelCase> {};

TEST_P(YuvVector, IntegerPathGivesTheTableValues) {
    const PixelCase c = GetParam();
    const auto px = ConvertOne(c.y, c.u, c.v, true);
    EXPECT_EQ(px[0], c.r);
    EXPECT_EQ(px[1], c.g);
    EXPECT_EQ(px[2], c.b);
    EXPECT_EQ(px[3], 255);
}

TEST_P(YuvVector, FloatingPathAgreesWithinOne) {
    const PixelCase c = GetParam();
    const auto px = ConvertOne(c.y, c.u, c.v, false);
    EXPECT_NEAR(px[0], c.r, 1);
    EXPECT_NEAR(px[1], c.g, 1);
    EXPECT_NEAR(px[2], c.b, 1);
    EXPECT_EQ(px[3], 255);
}

// With Y[y] linear from 0 at 16, Y = 128 gives 112 × 19070 / 16384 = 130, and 235 gives 254, while
// 236 gives 256 and clamps to 255. For Y, U and V all at 255, G = (4557730 − 813562 − 1691640) /
// 16384 = 125.
INSTANTIATE_TEST_SUITE_P(
    Vectors, YuvVector,
    ::testing::Values(PixelCase{16, 128, 128, 0, 0, 0}, PixelCase{128, 128, 128, 130, 130, 130},
                      PixelCase{235, 128, 128, 254, 254, 254}, PixelCase{236, 128, 128, 255, 255, 255},
                      PixelCase{255, 255, 255, 255, 125, 255}, PixelCase{0, 0, 0, 0, 135, 0}));

TEST(YuvTables, StepsAndClampRange) {
    BuildYuvToRgbTables();
    const YuvToRgbTablesState& t = YuvToRgbTables;
    // 19070, 26148, −6406, −13320 and 33062 are the per-step factors scaled by 16384; the tables
    // are read one step away from the neutral levels 16 and 128.
    EXPECT_EQ(t.Y[17], 19070);
    EXPECT_EQ(t.VToR[129], 26148);
    EXPECT_EQ(t.UToG[129], -6406);
    EXPECT_EQ(t.VToG[129], -13320);
    EXPECT_EQ(t.UToB[129], 33062);
    EXPECT_EQ(t.Clamp()[-512], 0);
    EXPECT_EQ(t.Clamp()[-1], 0);
    EXPECT_EQ(t.Clamp()[200], 200);
    EXPECT_EQ(t.Clamp()[767], 255);
    // Every channel sum stays inside the clamp table.
    int low = 0, high = 0;
    for (int y : {0, 255})
        for (int u : {0, 255})
            for (int v : {0, 255}) {
                for (int sum : {t.Y[y] + t.VToR[v], t.Y[y] + t.UToG[u] + t.VToG[v], t.Y[y] + t.UToB[u]}) {
                    low = std::min(low, sum / 16384);
                    high = std::max(high, sum / 16384);
                }
            }
    EXPECT_EQ(low, -276);
    EXPECT_EQ(high, 534);
}

// Every sample combination on a coarse grid: the two paths agree within one.
TEST(YuvPaths, AgreeAcrossTheRange) {
    // Y steps by 15 and U and V by 17, so each grid includes both 0 and 255: 18 × 16 × 16 = 4608
    // combinations.
    for (int y = 0; y < 256; y += 15)
        for (int u = 0; u < 256; u += 17)
            for (int v = 0; v < 256; v += 17) {
                const auto a = ConvertOne(y, u, v, true), b = ConvertOne(y, u, v, false);
                for (int c = 0; c < 3; ++c) ASSERT_NEAR(a[c], b[c], 1) << y << " " << u << " " << v;
            }
}

// A 4 x 4 frame with distinct samples, strides wider than the rows.
struct Frame420 {
    std::vector<std::uint8_t> y, u, v;
    YuvPlanes planes;
    Frame420() : y(6 * 4), u(3 * 2), v(3 * 2) {
        for (int i = 0; i < 24; ++i) y[i] = static_cast<std::uint8_t>(10 + i);
        for (int i = 0; i < 6; ++i) {
            u[i] = static_cast<std::uint8_t>(100 + i);
            v[i] = static_cast<std::uint8_t>(200 + i);
        }
        planes = {y.data(), u.data(), v.data(), 4, 4, 6, 2, 2, 3};
    }
};

TEST(YuvPaths, IntegerPathTakesOneChromaSampleForEachBlock) {
    BuildYuvToRgbTables();
    Frame420 f;
    std::vector<std::uint8_t> out(4 * 4 * 4 + 4, 0xEE);
    ConvertYuvToBgra(f.planes, out.data(), 16, 4, 4);
    const YuvToRgbTablesState& t = YuvToRgbTables;
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x) {
            // For pixel (3, 1), Y is at 1 × 6 + 3 = 9 (value 19), and the chroma is at (0, 1),
            // giving U 101 and V 201.
            const int yv = f.y[row * 6 + x], uv = f.u[(row / 2) * 3 + x / 2], vv = f.v[(row / 2) * 3 + x / 2];
            const std::uint8_t* px = &out[static_cast<std::size_t>(row * 16 + x * 4)];
            EXPECT_EQ(px[2], t.Clamp()[(t.Y[yv] + t.VToR[vv]) / 16384]);
            EXPECT_EQ(px[1], t.Clamp()[(t.Y[yv] + t.UToG[uv] + t.VToG[vv]) / 16384]);
            EXPECT_EQ(px[0], t.Clamp()[(t.Y[yv] + t.UToB[uv]) / 16384]);
            EXPECT_EQ(px[3], 255);
        }
    // The buffer holds four extra bytes after the 4 x 4 image; they must keep their fill.
    EXPECT_EQ(out[64], 0xEE) << "wrote past the image";
}

TEST(YuvPaths, ConversionStaysInsideTheSmallerOfImageAndFrame) {
    BuildYuvToRgbTables();
    Frame420 f;
    // The buffer holds exactly three rows of 12 bytes, and each of the 3 x 3 pixels must get alpha
    // 255.
    std::vector<std::uint8_t> out(3 * 12, 0xEE);
    ConvertYuvToBgra(f.planes, out.data(), 12, 3, 3);  // a 3 x 3 image
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out[static_cast<std::size_t>(row * 12 + x * 4 + 3)], 255);
}

// The integer path's pixel at (x, row) of a 4:2:0 frame, from the tables.
std::uint32_t TablePixel(const YuvPlanes& p, int x, int row) {
    const YuvToRgbTablesState& t = YuvToRgbTables;
    const int y = p.Y[row * p.YStride + x], u = p.U[row / 2 * p.UVStride + x / 2],
              v = p.V[row / 2 * p.UVStride + x / 2];
    return t.Clamp()[(t.Y[y] + t.UToB[u]) / 16384] |
           t.Clamp()[(t.Y[y] + t.UToG[u] + t.VToG[v]) / 16384] << 8 |
           t.Clamp()[(t.Y[y] + t.VToR[v]) / 16384] << 16 | 0xFF000000u;
}

std::uint32_t PixelAt(const std::vector<std::uint8_t>& out, int pitch, int x, int row) {
    // The value is assembled byte by byte, so the comparison does not depend on the host byte
    // order.
    const std::uint8_t* p = &out[static_cast<std::size_t>(row) * pitch + 4 * static_cast<std::size_t>(x)];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

class YuvVectorForms : public EachVectorForm<::testing::Test> {
protected:
    void SetUp() override {
        // The base class's SetUp runs first, then the tables are built for every test of this
        // suite.
        EachVectorForm::SetUp();
        BuildYuvToRgbTables();
    }
};

// Every Y, U, V combination once: 256 frames of 512 x 128, one for each V;
// the chroma sample in column i, row j of a frame is U = i, and its four
// luma samples are 4j .. 4j + 3, so each frame holds every Y with every U.
TEST_P(YuvVectorForms, EveryCombinationGivesTheTablesPixel) {
    constexpr int kW = 512, kH = 128;
    std::vector<std::uint8_t> y(kW * kH), u(kW / 2 * kH / 2), v(u.size()), out(4 * kW * kH);
    for (int row = 0; row < kH; ++row)
        for (int x = 0; x < kW; ++x)
            y[row * kW + x] = static_cast<std::uint8_t>(4 * (row / 2) + 2 * (row % 2) + x % 2);
    for (int row = 0; row < kH / 2; ++row)
        for (int x = 0; x < kW / 2; ++x) u[row * kW / 2 + x] = static_cast<std::uint8_t>(x);
    const YuvPlanes p{y.data(), u.data(), v.data(), kW, kH, kW, kW / 2, kH / 2, kW / 2};
    // 256 values of V × 512 × 128 pixels = 16777216 = 256³, so each Y, U, V combination is checked
    // exactly once.
    for (int vValue = 0; vValue < 256; ++vValue) {
        std::fill(v.begin(), v.end(), static_cast<std::uint8_t>(vValue));
        ConvertYuvToBgra(p, out.data(), 4 * kW, kW, kH);
        for (int row = 0; row < kH; ++row)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(PixelAt(out, 4 * kW, x, row), TablePixel(p, x, row))
                    << "Y " << int{y[row * kW + x]} << " U " << x / 2 << " V " << vValue;
    }
}

// Sizes around the vector steps, odd sizes, strides wider than the rows and
// images smaller than the frame: every pixel as the tables give it, and
// nothing written beyond the converted pixels.
TEST_P(YuvVectorForms, EverySizeStopsAtTheSmallerOfImageAndFrame) {
    struct Size {
        int frameW, frameH, imageW, imageH;
    };
    std::vector<Size> sizes;
    // Frames are rounded up to an even width, and the image is one row shorter and, for odd w, one
    // column narrower; for example, w = 7 gives a frame of 8 and an image of 7.
    for (int w = 1; w <= 70; ++w) sizes.push_back({w + w % 2, 6, w, 5});
    for (int w : {96, 97, 127, 128, 129, 160, 161}) sizes.push_back({w + w % 2, 4, w, 4});
    // Here the image is larger than the frame in both directions, so conversion must stop at the
    // 64 x 4 frame.
    sizes.push_back({64, 4, 100, 9});  // image larger than the frame
    std::uint32_t seed = 12345;
    // A linear congruential step with a fixed seed, taking bits 16..23, fills the planes with the
    // same bytes every run.
    auto next = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    for (const Size& s : sizes) {
        // Strides 7 and 5 wider than the rows put filled padding after each row, so reading it
        // would give wrong pixels.
        const int yStride = s.frameW + 7, uvStride = s.frameW / 2 + 5;
        std::vector<std::uint8_t> y(yStride * s.frameH), u(uvStride * s.frameH / 2), v(u.size());
        for (auto* plane : {&y, &u, &v})
            for (std::uint8_t& b : *plane) b = next();
        const YuvPlanes p{y.data(), u.data(),     v.data(),     s.frameW, s.frameH,
                          yStride,  s.frameW / 2, s.frameH / 2, uvStride};
        // The pitch is 12 bytes wider than the image, plus one extra row, all set to 0xEE;
        // everything outside the converted w x h area must keep that fill.
        const int pitch = 4 * s.imageW + 12;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * (s.imageH + 1), 0xEE);
        ConvertYuvToBgra(p, out.data(), pitch, s.imageW, s.imageH);
        const int w = std::min(s.frameW, s.imageW), h = std::min(s.frameH, s.imageH);
        for (int row = 0; row <= s.imageH; ++row)
            for (int x = 0; x < pitch / 4; ++x) {
                const std::uint32_t expected = row < h && x < w ? TablePixel(p, x, row) : 0xEEEEEEEEu;
                ASSERT_EQ(PixelAt(out, pitch, x, row), expected)
                    << s.frameW << " x " << s.frameH << " into " << s.imageW << " x " << s.imageH << " at "
                    << x << ", " << row;
            }
    }
}

INSTANTIATE_FOR_EACH_VECTOR_FORM(YuvVectorForms);

struct SurfaceCase {
    DWORD fourCC;
    const char* name;
};

class YuvSurfaceCopy : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(YuvSurfaceCopy, LaysOutTheFrameAsTheFormatSays) {
    Frame420 f;
    const int pitch = 12;
    std::vector<std::uint8_t> surface(pitch * 8, 0xEE);
    CopyYuvToSurface(f.planes, GetParam().fourCC, surface.data(), pitch);
    // Luma rows sit at the full pitch. V then U follow at half the pitch (6), with U starting two
    // V rows later; for example, U at (1, 1) is at 48 + 12 + 6 + 1 = 67.
    if (GetParam().fourCC == FOURCC_YV12) {
        for (int row = 0; row < 4; ++row)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(surface[row * pitch + x], f.y[row * 6 + x]);
        // V then U, each at half the pitch, directly after the Y rows.
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 2; ++x) {
                EXPECT_EQ(surface[4 * pitch + row * 6 + x], f.v[row * 3 + x]);
                EXPECT_EQ(surface[4 * pitch + 2 * 6 + row * 6 + x], f.u[row * 3 + x]);
            }
        return;
    }
    // Each pixel pair takes 4 bytes, using chroma row row / 2. Four pixels fill bytes 0..7, so
    // bytes 8..11 of each row must stay 0xEE.
    const bool yuy2 = GetParam().fourCC == FOURCC_YUY2;
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; i < 2; ++i) {
            const std::uint8_t* d = &surface[static_cast<std::size_t>(row * pitch + 4 * i)];
            const int y0 = f.y[row * 6 + 2 * i], y1 = f.y[row * 6 + 2 * i + 1];
            const int u = f.u[(row / 2) * 3 + i], v = f.v[(row / 2) * 3 + i];
            if (yuy2) {
                EXPECT_EQ(d[0], y0);
                EXPECT_EQ(d[1], u);
                EXPECT_EQ(d[2], y1);
                EXPECT_EQ(d[3], v);
            } else {
                EXPECT_EQ(d[0], u);
                EXPECT_EQ(d[1], y0);
                EXPECT_EQ(d[2], v);
                EXPECT_EQ(d[3], y1);
            }
        }
        // The rest of the pitch stays as it was.
        for (int x = 8; x < pitch; ++x) EXPECT_EQ(surface[row * pitch + x], 0xEE);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, YuvSurfaceCopy,
                         ::testing::Values(SurfaceCase{FOURCC_YV12, "YV12"}, SurfaceCase{FOURCC_YUY2, "YUY2"},
                                           SurfaceCase{FOURCC_UYVY, "UYVY"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Planes with full-size chroma, and a code made from 'R', 'G', 'B', 'A', must both leave every
// byte of the surface unchanged.
TEST(YuvSurfaceCopy, OtherLayoutsAndCodesWriteNothing) {
    Frame420 f;
    YuvPlanes p444 = f.planes;
    p444.UVWidth = 4;
    p444.UVHeight = 4;
    std::vector<std::uint8_t> surface(12 * 8, 0xEE);
    CopyYuvToSurface(p444, FOURCC_YUY2, surface.data(), 12);
    CopyYuvToSurface(f.planes, MakeMovieFourCC('R', 'G', 'B', 'A'), surface.data(), 12);
    for (std::uint8_t b : surface) ASSERT_EQ(b, 0xEE);
}

}  // namespace
