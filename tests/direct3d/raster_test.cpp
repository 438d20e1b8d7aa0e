// The rasterizer on its own: coverage and the fill rule, depth, texture
// stages, blend factors, filters, colour key, alpha test, shading, lines
// and points, pixel formats.
#include <cmath>
#include <set>
#include <utility>

#include "direct3d/raster_fixture.h"

namespace raster_test {
namespace {

// Opaque white; At() drops the top byte, so a pixel drawn with it reads back as 0xFFFFFF.
constexpr uint32_t kWhite = 0xFFFFFFFF;

// ------------------------------------------------------------------ coverage

struct QuadCase {
    // The top-left pixel of the quad and its size in pixels. The quad itself is drawn half a pixel
    // up and to the left of these values.
    int x, y, w, h;
};

TEST(RasterCoverage, QuadOffsetByHalfAPixelCoversExactlyItsPixels) {
    // Each case is drawn alone on a fresh 16x16 frame. {-2, -3, 6, 7} runs off the top-left corner
    // and should light only columns 0..3 and rows 0..3. {0, 0, 16, 16} fills the whole frame.
    const QuadCase cases[] = {{0, 0, 1, 1}, {3, 2, 5, 4}, {-2, -3, 6, 7}, {10, 12, 9, 8}, {0, 0, 16, 16}};
    for (const QuadCase& c : cases) {
        Frame f(16, 16);
        f.Untextured();
        // Integer coordinates are pixel centres, so shifting by half a pixel puts every edge
        // midway between centres and no centre lies on an edge. For {3, 2, 5, 4} the quad spans x
        // 2.5..7.5 and y 1.5..5.5, which covers centres 3..7 and 2..5.
        f.Quad(c.x - 0.5f, c.y - 0.5f, c.x + c.w - 0.5f, c.y + c.h - 0.5f, kWhite);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // A pixel is expected lit exactly when its centre lies inside the half-open
                // rectangle [x, x + w) by [y, y + h).
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                ASSERT_EQ(f.At(x, y), inside ? 0xFFFFFFu : 0u)
                    << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
}

// Pixel centres on an edge belong to a top or left edge only.
struct TriangleCase {
    // Three corners in pixel units, where whole numbers are pixel centres. count is the number of
    // pixels expected to be lit in the 8x8 frame. inside and outside list pixels checked
    // individually.
    float v[3][2];
    int count;
    std::vector<std::pair<int, int>> inside, outside;
};

TEST(RasterCoverage, CentresOnEdgesFollowTheTopLeftRule) {
    // Counts worked out for the first two cases. The first case keeps the centres with x + y < 4,
    // which gives 4 + 3 + 2 + 1 = 10. The second keeps x + y >= 4 with x < 4 and y < 4, which
    // gives 1 + 2 + 3 = 6. Together they cover the 4x4 square once.
    const TriangleCase cases[] = {
        // Top and left edges through centres: kept; the diagonal: left out.
        {{{0, 0}, {4, 0}, {0, 4}}, 10, {{0, 0}, {3, 0}, {0, 3}}, {{4, 0}, {2, 2}, {1, 3}}},
        // The other half of the square: its diagonal is a top-left edge.
        {{{4, 0}, {4, 4}, {0, 4}}, 6, {{2, 2}, {3, 1}, {3, 3}}, {{4, 4}, {4, 0}, {0, 4}}},
        // The same triangle given the other way round.
        {{{0, 4}, {4, 4}, {4, 0}}, 6, {{2, 2}}, {{4, 2}}},
        // A thin sliver between centres covers nothing.
        {{{0.1f, 0.1f}, {5.9f, 0.1f}, {0.1f, 0.4f}}, 0, {}, {{0, 0}}},
    };
    for (const TriangleCase& c : cases) {
        Frame f(8, 8);
        f.Untextured();
        // No depth buffer is given, so only coverage decides what is written.
        RasterPipeline pipe(f.state, f.image, nullptr);
        RasterVertex v[3];
        for (int i = 0; i < 3; ++i) v[i] = Frame::Vertex(c.v[i][0], c.v[i][1], kWhite);
        // The fourth vertex is the one whose colour flat shading uses, as the shading test shows.
        // Here every vertex is white, so the choice does not matter.
        pipe.Triangle(v[0], v[1], v[2], v[0]);
        int count = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) count += f.At(x, y) != 0;
        EXPECT_EQ(count, c.count);
        for (auto [x, y] : c.inside) EXPECT_NE(f.At(x, y), 0u) << x << "," << y;
        for (auto [x, y] : c.outside) EXPECT_EQ(f.At(x, y), 0u) << x << "," << y;
    }
}

// Triangles that tile a rectangle, in both windings and with corners on
// centres, edges and anywhere between, cover each pixel exactly once.
TEST(RasterCoverage, TrianglesSharingEdgesDrawEveryPixelExactlyOnce) {
    // A 7 x 6 grid of cells over a 48 x 40 frame. The cell size is 48/7 by 40/6, so most grid
    // lines fall at fractions of a pixel.
    constexpr int kW = 48, kH = 40, kCols = 7, kRows = 6;
    for (int seed : {1, 2, 3, 4, 5, 6}) {
        // Odd seeds put the inner corners on pixel centres, so that many
        // shared edges pass through centres.
        const bool onCentres = seed & 1;
        // Each seed starts its own linear congruential sequence. next() returns the upper 24 bits
        // of each step.
        uint32_t lcg = uint32_t(seed) * 2654435761u;
        auto next = [&] {
            lcg = lcg * 1664525u + 1013904223u;
            return lcg >> 8;
        };
        float gx[kRows + 1][kCols + 1], gy[kRows + 1][kCols + 1];
        for (int j = 0; j <= kRows; ++j)
            for (int i = 0; i <= kCols; ++i) {
                // The outer grid lines run at -0.5 and at kW - 0.5 (or kH - 0.5). The tiling
                // therefore covers every centre of the frame and nothing outside it.
                gx[j][i] = -0.5f + float(kW) * i / kCols;
                gy[j][i] = -0.5f + float(kH) * j / kRows;
                // Only inner corners are moved. The frame border stays fixed, so the union of the
                // cells is always the whole frame.
                if (i > 0 && i < kCols && j > 0 && j < kRows) {
                    // Inner corners move by whole, half and odd fractions of a pixel.
                    const float steps[] = {0.0f, 0.5f, 0.25f, 1.0f, 0.37f};
                    // The offset is a step of 0 to 1 pixel with a random sign, plus a whole pixel
                    // in -1..1, so at most 2 pixels. Cells are at least 6.67 pixels across, so two
                    // neighbouring corners moving toward each other still leave 2.67 pixels
                    // between them. No cell folds over.
                    gx[j][i] += steps[next() % 5] * ((next() & 1) ? 1 : -1) + float(int(next() % 3) - 1);
                    gy[j][i] += steps[next() % 5] * ((next() & 1) ? 1 : -1) + float(int(next() % 3) - 1);
                    if (onCentres) {
                        // Rounding to whole numbers puts the corner exactly on a pixel centre.
                        gx[j][i] = std::round(gx[j][i]);
                        gy[j][i] = std::round(gy[j][i]);
                    }
                }
            }
        Frame f(kW, kH);
        f.Untextured();
        // Additive blending with colour 0x01010101 adds 1 to each channel per draw. A pixel drawn
        // twice would read 0x020202, and a missed one 0.
        f.state.blend = true;
        f.state.srcBlend = D3DBLEND_ONE;
        f.state.destBlend = D3DBLEND_ONE;
        RasterPipeline pipe(f.state, f.image, nullptr);
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kCols; ++i) {
                RasterVertex a = Frame::Vertex(gx[j][i], gy[j][i], 0x01010101);
                RasterVertex b = Frame::Vertex(gx[j][i + 1], gy[j][i + 1], 0x01010101);
                RasterVertex c = Frame::Vertex(gx[j + 1][i], gy[j + 1][i], 0x01010101);
                RasterVertex d = Frame::Vertex(gx[j + 1][i + 1], gy[j + 1][i + 1], 0x01010101);
                // The cells alternate in a checkerboard. Odd cells split along the b-c diagonal.
                // Even cells split along a-d and list their corners in the opposite winding, so
                // both diagonals and both windings meet along shared edges.
                if ((i + j) & 1) {
                    pipe.Triangle(a, b, c, a);
                    pipe.Triangle(d, c, b, d);
                } else {
                    pipe.Triangle(a, c, d, a);  // the other winding
                    pipe.Triangle(a, d, b, a);
                }
            }
        // Every pixel must have been drawn exactly once, by one triangle only.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ASSERT_EQ(f.At(x, y), 0x010101u) << seed << ": " << x << "," << y;
    }
}

// Every triangle covers exactly the pixel centres its snapped edges keep
// (on an edge: a top or left one only), by each centre's own edge
// functions: corners anywhere between whole and 1/256 pixel, near the
// frame and far beyond it (the rows then start far from the corners).
TEST(RasterCoverage, TrianglesCoverTheCentresTheirEdgesKeep) {
    constexpr int kW = 64, kH = 48;
    uint32_t lcg = 77;
    auto next = [&] {
        lcg = lcg * 1664525u + 1013904223u;
        return lcg >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        // Every third round spreads the corners over about ±200000 pixels. The rows then start far
        // from the corners, which exercises the far-off setup.
        const int reach = round % 3 == 0 ? 200000 : 100;
        float corner[3][2];
        for (auto& c : corner)
            for (float& v : c) {
                // The whole part lies in [32 - reach, 32 + reach), centred on the frame's middle
                // column.
                const int whole = int(next() % uint32_t(2 * reach)) - reach + 32;
                // Half of the draws get a multiple of 1/256. A quarter get exactly one half, and a
                // quarter get no fraction at all.
                v = float(whole) + (next() % 2 ? float(next() % 256) / 256.0f : next() % 2 ? 0.5f : 0.0f);
            }
        Frame f(kW, kH);
        f.Untextured();
        RasterPipeline pipe(f.state, f.image, nullptr);
        RasterVertex v[3];
        for (int i = 0; i < 3; ++i) v[i] = Frame::Vertex(corner[i][0], corner[i][1], kWhite);
        pipe.Triangle(v[0], v[1], v[2], v[0]);
        int64_t X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            // The reference rounds each corner to 1/256 pixel, rounding halves up, computed in
            // double. It reads back the same float that was drawn. Any precision the float lost at
            // ±200000 is therefore lost in both the reference and the draw.
            X[i] = int64_t(std::floor(double(corner[i][0]) * 256 + 0.5));
            Y[i] = int64_t(std::floor(double(corner[i][1]) * 256 + 0.5));
        }
        // Twice the signed area in 1/256 units. With corners up to about 5.1e7 units, the products
        // stay near 1e16, well inside int64_t.
        const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        // Swapping two corners gives the reference a single winding. Its edge functions are then
        // non-negative inside whichever way the triangle was drawn.
        if (area < 0) std::swap(X[1], X[2]), std::swap(Y[1], Y[2]);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A triangle with zero area covers nothing.
                bool inside = area != 0;
                for (int i = 0; i < 3; ++i) {
                    const int a = i, b = (i + 1) % 3;
                    const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
                    // Edges with dy < 0, or horizontal edges with dx > 0, are the top or left
                    // edges in this winding. A centre exactly on one of them (value 0) is kept. On
                    // any other edge the value must be at least 1, so the centre must lie strictly
                    // inside.
                    const int64_t bias = dy < 0 || (dy == 0 && dx > 0) ? 0 : 1;
                    // The edge function is evaluated at the pixel centre (x * 256, y * 256) in the
                    // same 1/256 units as the corners.
                    inside =
                        inside && dx * (int64_t(y) * 256 - Y[a]) - dy * (int64_t(x) * 256 - X[a]) >= bias;
                }
                ASSERT_EQ(f.At(x, y) != 0, inside) << "round " << round << " pixel " << x << "," << y;
            }
    }
}

TEST(RasterCoverage, CullModesDropOneWinding) {
    struct Case {
        uint32_t cull;
        // Which of the two triangles, one per winding, is expected to appear under this cull mode.
        bool clockwiseDrawn, counterDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (const Case& c : cases) {
        Frame f(8, 8);
        f.Untextured();
        f.state.cull = c.cull;
        RasterPipeline pipe(f.state, f.image, nullptr);
        // Clockwise on the screen (y down): left half; counter-clockwise: right half.
        RasterVertex a = Frame::Vertex(-0.5f, -0.5f, kWhite), b = Frame::Vertex(3.5f, -0.5f, kWhite);
        RasterVertex d = Frame::Vertex(-0.5f, 7.5f, kWhite);
        // The clockwise triangle covers the top-left corner, so pixel (0, 0) is lit only by it.
        pipe.Triangle(a, b, d, a);
        RasterVertex e = Frame::Vertex(7.5f, -0.5f, kWhite), g = Frame::Vertex(7.5f, 7.5f, kWhite);
        RasterVertex h = Frame::Vertex(4.5f, 7.5f, kWhite);
        // The counter-clockwise triangle covers the bottom-right corner, so pixel (7, 7) is lit
        // only by it.
        pipe.Triangle(e, h, g, e);
        EXPECT_EQ(f.At(0, 0) != 0, c.clockwiseDrawn) << c.cull;
        EXPECT_EQ(f.At(7, 7) != 0, c.counterDrawn) << c.cull;
    }
}

TEST(RasterCoverage, FarCornersAreClippedAndBadOnesDropped) {
    Frame f(8, 8);
    f.Untextured();
    RasterPipeline pipe(f.state, f.image, nullptr);
    // The corners lie tens of millions of pixels away. The long edge runs along x + y = 2e7, so
    // the whole 8x8 frame is inside. Every pixel must be drawn, despite the far-off corners.
    RasterVertex a = Frame::Vertex(-1e7f, -1e7f, kWhite), b = Frame::Vertex(3e7f, -1e7f, kWhite);
    RasterVertex c = Frame::Vertex(-1e7f, 3e7f, kWhite);
    pipe.Triangle(a, b, c, a);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(f.At(x, y), 0xFFFFFFu);
    Frame g(8, 8);
    g.Untextured();
    RasterPipeline bad(g.state, g.image, nullptr);
    // A NaN x makes the vertex unusable. A triangle, a line and a point that use it must each draw
    // nothing.
    RasterVertex n = Frame::Vertex(std::nanf(""), 0, kWhite);
    bad.Triangle(n, b, c, n);
    bad.Line(n, a, n);
    bad.Point(n);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(g.At(x, y), 0u);
}

TEST(RasterCoverage, DrawsStayInsideTheClipRectangle) {
    Frame f(8, 8);
    f.Untextured();
    // The clip rectangle is half-open: columns 2..4 and rows 3..5.
    f.state.clipLeft = 2, f.state.clipTop = 3, f.state.clipRight = 5, f.state.clipBottom = 6;
    // Quad builds its pipeline from f.state, so the clip set just above applies to it.
    f.Quad(-10, -10, 20, 20, kWhite);
    RasterPipeline pipe(f.state, f.image, nullptr);
    // The line runs along row 7 and the point sits at (1, 1). Both lie outside the clip rectangle
    // and must leave no pixels.
    pipe.Line(Frame::Vertex(0, 7, kWhite), Frame::Vertex(8, 7, kWhite), Frame::Vertex(0, 7, kWhite));
    pipe.Point(Frame::Vertex(1, 1, kWhite));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(f.At(x, y) != 0, x >= 2 && x < 5 && y >= 3 && y < 6) << x << "," << y;
}

// ------------------------------------------------------------------- depth

TEST(RasterDepth, CompareFunctionsAndWrites) {
    struct Case {
        // The depth compare function, the value preset in every depth cell, the quad's z, whether
        // depth writes are on, and whether pixel (1, 1) is expected drawn.
        uint32_t func;
        uint16_t stored;
        float z;
        bool write;
        bool drawn;
    } cases[] = {
        {D3DCMP_LESSEQUAL, 0xFFFF, 0.5f, true, true},    {D3DCMP_LESSEQUAL, 13107, 0.2f, true, true},
        {D3DCMP_LESSEQUAL, 13106, 0.2f, true, false},    {D3DCMP_LESS, 13107, 0.2f, true, false},
        {D3DCMP_GREATER, 100, 0.2f, true, true},         {D3DCMP_EQUAL, 32768, 0.5f, true, true},
        {D3DCMP_EQUAL, 32767, 0.5f, true, false},        {D3DCMP_NEVER, 0xFFFF, 0.0f, true, false},
        {D3DCMP_ALWAYS, 0, 1.0f, false, true},           {D3DCMP_NOTEQUAL, 0, 0.0f, true, false},
        {D3DCMP_GREATEREQUAL, 65535, 1.0f, false, true},
    };
    for (const Case& c : cases) {
        Frame f(4, 4);
        // The depth buffer is preset before drawing, so the compare runs against c.stored.
        std::fill(f.depth.begin(), f.depth.end(), c.stored);
        f.Untextured();
        f.state.zEnable = true;
        f.state.zWrite = c.write;
        f.state.zFunc = c.func;
        // Quad passes the frame's 16-bit depth view to the pipeline.
        f.Quad(-0.5f, -0.5f, 3.5f, 3.5f, kWhite, 0, 0, 1, 1, c.z);
        EXPECT_EQ(f.At(1, 1) != 0, c.drawn) << c.func << " " << c.stored << " " << c.z;
        // z is scaled to 16 bits and rounded to nearest, halves up. So 0.2 gives exactly 13107,
        // and 0.5 gives 32767.5 + 0.5, floored to 32768. That is why EQUAL passes against 32768
        // but not against 32767.
        const uint16_t z16 = uint16_t(std::floor(double(c.z) * 65535.0 + 0.5));
        // Depth changes only for a drawn pixel with writes enabled. Otherwise the preset value
        // remains.
        EXPECT_EQ(f.DepthAt(1, 1), c.drawn && c.write ? z16 : c.stored);
    }
}

TEST(RasterDepth, InterpolatesAcrossTheTriangleAndSkipsRejectedAlpha) {
    Frame f(8, 1);
    f.Untextured();
    f.state.zEnable = f.state.zWrite = true;
    f.state.zFunc = D3DCMP_ALWAYS;
    // The depth view is passed here so that the interpolated z is written.
    RasterPipeline pipe(f.state, f.image, &f.depthView);
    RasterVertex a = Frame::Vertex(-0.5f, -0.5f, kWhite, 0, 0, 0.0f),
                 b = Frame::Vertex(7.5f, -0.5f, kWhite, 0, 0, 1.0f);
    RasterVertex c = Frame::Vertex(-0.5f, 0.5f, kWhite, 0, 0, 0.0f),
                 d = Frame::Vertex(7.5f, 0.5f, kWhite, 0, 0, 1.0f);
    // The two triangles form an 8x1 strip whose z runs from 0 at x = -0.5 to 1 at x = 7.5.
    pipe.Triangle(a, b, c, a);
    pipe.Triangle(d, c, b, d);
    // The centre of pixel x sits at (x + 0.5)/8 along the strip. Pixel 0 expects about 4096 and
    // pixel 7 about 61439, within one step.
    for (int x = 0; x < 8; ++x) EXPECT_NEAR(f.DepthAt(x, 0), (x + 0.5) / 8 * 65535, 1.0) << x;
    // A pixel the alpha test rejects writes no depth.
    Frame g(2, 2);
    g.Untextured();
    g.state.zEnable = g.state.zWrite = true;
    g.state.alphaTest = true;
    g.state.alphaFunc = D3DCMP_GREATER;
    g.state.alphaRef = 16;
    // The diffuse alpha is 0x10 = 16, and GREATER against 16 fails. No colour or depth is written,
    // even though the quad's z is 0.25.
    g.Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0x10FFFFFF, 0, 0, 1, 1, 0.25f);
    // The Frame constructor fills the depth buffer with 0xFFFF, and that value must survive.
    EXPECT_EQ(g.DepthAt(0, 0), 0xFFFF);
    EXPECT_EQ(g.At(0, 0), 0u);
}

// ------------------------------------------------------------------ stages

// Stage 0 combines the diffuse colour (argument 1) and the texture factor
// (argument 2) in colour and alpha; the target keeps the result's alpha.
struct OpCase {
    uint32_t op;
    // The red channel and the alpha of each D3DCOLOR are the inputs checked. Green and blue are
    // zero and are not checked.
    uint32_t diffuse, tfactor;  // D3DCOLORs; the red channels and alphas are the inputs
    uint32_t red;               // expected
    uint32_t alpha;             // expected 8-bit alpha
};

TEST(RasterStages, ColourAndAlphaOperations) {
    // Worked values follow. MODULATE of 255 and 255 gives colour 255 but alpha 65025/256 = 254.
    // ADDSIGNED gives 200 + 100 - 128 = 172. ADDSMOOTH gives 300 - 78 = 222 in colour and 56800 >>
    // 8 = 221 in alpha. BLENDFACTORALPHA alpha is 200 * 64/256 + 64 * 192/256 = 50 + 48 = 98.
    const OpCase cases[] = {
        {D3DTOP_SELECTARG1, 0xC8C80000, 0x64640000, 200, 200},
        {D3DTOP_SELECTARG2, 0xC8C80000, 0x64640000, 100, 100},
        // Colours modulate out of 255, alphas keep the 16-bit product.
        {D3DTOP_MODULATE, 0xC8C80000, 0x64640000, 200 * 100 / 255, 200 * 100 / 256},
        {D3DTOP_MODULATE, 0xFFFF0000, 0xFFFF0000, 255, 254},
        {D3DTOP_MODULATE2X, 0xC8C80000, 0x64640000, 2 * 200 * 100 / 255, 2 * 200 * 100 / 256},
        {D3DTOP_MODULATE4X, 0xC8C80000, 0x64640000, 255, 255},
        {D3DTOP_ADD, 0xC8C80000, 0x64640000, 255, 255},
        {D3DTOP_ADD, 0x14140000, 0x64640000, 120, 120},
        {D3DTOP_SUBTRACT, 0xC8C80000, 0x64640000, 100, 100},
        {D3DTOP_SUBTRACT, 0x64640000, 0xC8C80000, 0, 0},
        {D3DTOP_ADDSIGNED, 0xC8C80000, 0x64640000, 172, 172},
        {D3DTOP_ADDSMOOTH, 0xC8C80000, 0x64640000, 300 - 200 * 100 / 255, (76800 - 20000) >> 8},
        // Blends by the diffuse alpha 64: colour 200 over 100, alpha 64 over 100.
        {D3DTOP_BLENDDIFFUSEALPHA, 0x40C80000, 0x64640000, 125, 91},
        // Blends by the factor's alpha 64.
        {D3DTOP_BLENDFACTORALPHA, 0xC8C80000, 0x40640000, 125, 200 * 64 / 256 + 64 * 192 / 256},
    };
    for (const OpCase& c : cases) {
        // An A8R8G8B8 target, so the stage's alpha result is stored and can be read back with
        // Raw().
        Frame f(2, 2, 0, Argb8888());
        RasterStage& s = f.state.stages[0];
        // The same operation and arguments are set for colour and alpha, so one case checks both
        // paths.
        s.colorOp = s.alphaOp = c.op;
        s.colorArg1 = s.alphaArg1 = D3DTA_DIFFUSE;
        s.colorArg2 = s.alphaArg2 = D3DTA_TFACTOR;
        f.state.textureFactor = c.tfactor;
        f.Quad(-0.5f, -0.5f, 1.5f, 1.5f, c.diffuse);
        // The red channel is bits 16..23 of the stored pixel.
        EXPECT_EQ((f.Raw(0, 0) >> 16) & 0xFF, c.red) << "op " << c.op;
        EXPECT_EQ(f.Raw(0, 0) >> 24, c.alpha) << "op " << c.op;
    }
}

TEST(RasterStages, ArgumentModifiersAndDisabledStages) {
    Frame f(2, 2, 0, Argb8888());
    f.state.stages[0].colorOp = D3DTOP_SELECTARG1;
    // The complement of diffuse 0x102030 is 0xEFDFCF.
    f.state.stages[0].colorArg1 = D3DTA_DIFFUSE | D3DTA_COMPLEMENT;
    f.state.stages[0].alphaOp = D3DTOP_SELECTARG1;
    f.state.stages[0].alphaArg1 = D3DTA_DIFFUSE;
    f.state.stages[1].colorOp = D3DTOP_SELECTARG1;
    // Alpha replication of the factor's alpha 0x40 gives 0x404040 in every colour channel.
    f.state.stages[1].colorArg1 = D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE;
    f.state.stages[1].alphaOp = D3DTOP_DISABLE;  // the alpha of stage 0 passes through
    // A disabled colour stage ends the chain. Stage 3 is set up but must have no effect.
    f.state.stages[2].colorOp = D3DTOP_DISABLE;
    f.state.stages[3].colorOp = D3DTOP_SELECTARG1;  // after a disabled stage: unused
    f.state.stages[3].colorArg1 = D3DTA_DIFFUSE;
    f.state.textureFactor = 0x40000000;
    f.Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0x80102030);
    // Colour comes from stage 1 (0x404040). Alpha comes from stage 0, the diffuse 0x80, passed
    // through stage 1's disabled alpha.
    EXPECT_EQ(f.Raw(0, 0), 0x80404040u);
    // Only the first stage, with the complement.
    f.state.stages[1].colorOp = D3DTOP_DISABLE;
    f.Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0x80102030);
    EXPECT_EQ(f.Raw(0, 0), 0x80EFDFCFu);
    // No stage at all: the diffuse colour.
    f.state.stages[0].colorOp = D3DTOP_DISABLE;
    f.Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0x80102030);
    EXPECT_EQ(f.Raw(0, 0), 0x80102030u);
}

// A texel alpha of 255 is fully opaque; a modulation keeps all 16 bits.
TEST(RasterStages, TexelAlphaIsAWeightOutOf65536) {
    // Two red texels with alpha 0xFF and 0x80.
    Texture tex(2, 1, Argb8888(), {0xFFFF0000, 0x80FF0000});
    // The default X8R8G8B8 target is filled with pure blue, so the blend shows as red rising and
    // blue falling.
    Frame f(2, 1, 0x000000FF);
    f.Textured(&tex.view);
    f.state.stages[0].alphaOp = D3DTOP_MODULATE;
    f.state.stages[0].alphaArg2 = D3DTA_DIFFUSE;
    f.state.blend = true;
    f.state.srcBlend = D3DBLEND_SRCALPHA;
    f.state.destBlend = D3DBLEND_INVSRCALPHA;
    // The diffuse colour is white with alpha 100. The stage modulates the texel alpha by it, and
    // the quad covers both pixels with one texel each.
    f.Quad(-0.5f, -0.5f, 1.5f, 0.5f, 100u << 24 | 0xFFFFFF);
    // Opaque texel at 100: blue 255 moves toward 0 by 100/256, red to 255 * 100 / 256.
    EXPECT_EQ(f.At(0, 0), uint32_t((255 * 100 / 256) << 16 | (255 * 156 / 256)));
    // Texel alpha 128 times 100 gives 12,800 out of 65,536.
    EXPECT_EQ(f.At(1, 0), uint32_t((255 * 12800 >> 16) << 16 | (255 * (65536 - 12800) >> 16)));
}

// ------------------------------------------------------------------- blend

struct BlendCase {
    uint32_t src, dest;
    // s and d are grey levels set in all three channels. a is the source alpha.
    uint32_t s, a, d;  // source colour, alpha, destination (all channels)
    uint32_t expected;
};

TEST(RasterBlend, FactorsMoveByWeightsAndAddOutOf255) {
    // Worked values follow. SRCALPHA/ONE with 200, 255 and 100 saturates 300 to 255. ZERO/SRCCOLOR
    // gives 128 * 200 >> 8 = 100 and 255 * 255 >> 8 = 254. INVDESTCOLOR with a white source gives
    // 255 - d. DESTCOLOR gives 128 * 128 >> 8 = 64.
    const BlendCase cases[] = {
        // Lerp: (d * (256 - a) + s * a) >> 8, the engine's 8-bit weights.
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 200, 100, 50, (50 * 156 + 200 * 100) >> 8},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 10, 255, 200, (200 * 1 + 10 * 255) >> 8},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 255, 128, 0, 127},
        // Additive: d + s * a / 255.
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 200, 155, 30, 30 + 200 * 155 / 255},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 255, 255, 0, 255},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 200, 255, 100, 255},
        {D3DBLEND_ONE, D3DBLEND_ONE, 128, 0, 100, 228},
        {D3DBLEND_ZERO, D3DBLEND_ONE, 128, 0, 100, 100},
        {D3DBLEND_ONE, D3DBLEND_ZERO, 128, 0, 100, 128},
        // Multiply: d * s >> 8.
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 128, 0, 200, 100},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 255, 0, 255, 254},
        // Inversion with a white source.
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 255, 0, 0, 255},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 255, 0, 1, 254},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 255, 0, 100, 155},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 255, 0, 255, 0},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 128, 0, 128, 64},
    };
    for (const BlendCase& c : cases) {
        // The destination starts as grey level d in each channel.
        const uint32_t grey = c.d * 0x010101u;
        Frame f(2, 2, grey);
        f.Untextured();
        f.state.blend = true;
        f.state.srcBlend = c.src;
        f.state.destBlend = c.dest;
        f.Quad(-0.5f, -0.5f, 1.5f, 1.5f, c.a << 24 | c.s * 0x010101u);
        EXPECT_EQ(f.At(0, 0), c.expected * 0x010101u)
            << c.src << "/" << c.dest << " s" << c.s << " a" << c.a << " d" << c.d;
    }
}

TEST(RasterBlend, LerpEqualsTheEightBitWeightsForEveryValue) {
    for (uint32_t a : {0u, 1u, 64u, 100u, 127u, 128u, 200u, 254u, 255u}) {
        Frame f(256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) f.pixels[size_t(y) * 256 + x] = uint32_t(y);
        std::vector<uint32_t> row(256);
        for (int x = 0; x < 256; ++x) row[size_t(x)] = uint32_t(x);
        // Texel x holds x in blue. The quad maps one texel to each pixel, so column x is source
        // value x.
        Texture t(256, 1, Xrgb8888(), row);
        f.Textured(&t.view);
        // The alpha comes from the diffuse, so a is the blend weight. The colour still comes from
        // the texture.
        f.state.stages[0].alphaArg1 = D3DTA_DIFFUSE;
        f.state.blend = true;
        f.state.srcBlend = D3DBLEND_SRCALPHA;
        f.state.destBlend = D3DBLEND_INVSRCALPHA;
        f.Quad(-0.5f, -0.5f, 255.5f, 255.5f, a << 24 | 0xFFFFFF);
        for (uint32_t d = 0; d < 256; ++d)
            for (uint32_t s = 0; s < 256; ++s)
                ASSERT_EQ(f.At(int(s), int(d)) & 0xFF, (d * (256 - a) + s * a) >> 8)
                    << s << " " << d << " " << a;
    }
}

TEST(RasterBlend, DestinationAlphaIsBlendedToo) {
    Frame f(2, 2, 0x40000000, Argb8888());
    f.Untextured();
    f.state.blend = true;
    f.state.srcBlend = D3DBLEND_SRCALPHA;
    f.state.destBlend = D3DBLEND_INVSRCALPHA;
    f.Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0x80FFFFFF);
    // The destination alpha 0x40 is blended with the same weights as colour: (64 * 128 + 128 *
    // 128) >> 8 = 96.
    EXPECT_EQ(f.Raw(0, 0) >> 24, uint32_t((0x40 * 128 + 128 * 128) >> 8));
}

// ----------------------------------------------------------------- filters

TEST(RasterFilter, PointAndBilinearSampling) {
    struct Case {
        // The filter and addressing mode for both axes, and the blue value expected in each of the
        // four pixels.
        uint32_t filter, address;
        uint32_t expected[4];
    } cases[] = {
        {D3DTFG_POINT, D3DTADDRESS_CLAMP, {0, 0, 255, 255}},
        {D3DTFG_LINEAR, D3DTADDRESS_CLAMP, {0, 63, 191, 255}},
        {D3DTFG_LINEAR, D3DTADDRESS_WRAP, {63, 63, 191, 191}},
        {D3DTFG_LINEAR, D3DTADDRESS_MIRROR, {0, 63, 191, 255}},
    };
    Texture tex(2, 1, Xrgb8888(), {0x000000, 0xFFFFFF});
    for (const Case& c : cases) {
        Frame f(4, 1);
        f.Textured(&tex.view);
        f.state.stages[0].magFilter = f.state.stages[0].minFilter = c.filter;
        f.state.stages[0].addressU = f.state.stages[0].addressV = c.address;
        f.Quad(-0.5f, -0.5f, 3.5f, 0.5f, kWhite);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(f.At(x, 0) & 0xFF, c.expected[x]) << c.filter << "/" << c.address << " " << x;
    }
}

TEST(RasterFilter, UnscaledDrawsCopyTexelsWithEitherFilter) {
    std::vector<uint32_t> raw(64);
    // Each texel gets a distinct raw value, so any shift of even one texel changes the result.
    for (int i = 0; i < 64; ++i) raw[size_t(i)] = uint32_t(i * 0x030507);
    Texture tex(8, 8, Xrgb8888(), raw);
    for (uint32_t filter : {D3DTFG_POINT, D3DTFG_LINEAR}) {
        Frame f(12, 12);
        f.Textured(&tex.view);
        f.state.stages[0].magFilter = f.state.stages[0].minFilter = filter;
        // Pixels 2..9 and rows 3..10 each cover exactly one texel with their centre on its centre.
        // LINEAR then puts all its weight on one texel and must match POINT.
        f.Quad(1.5f, 2.5f, 9.5f, 10.5f, kWhite);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(f.At(x + 2, y + 3), raw[size_t(y * 8 + x)] & 0xFFFFFF) << filter;
    }
}

TEST(RasterFilter, MinificationChoosesTheMinificationFilter) {
    Texture tex(4, 1, Xrgb8888(), {0, 0xFFFFFF, 0, 0xFFFFFF});
    Frame f(2, 1);
    f.Textured(&tex.view);
    f.state.stages[0].magFilter = D3DTFG_POINT;
    f.state.stages[0].minFilter = D3DTFN_LINEAR;
    // Four texels over two pixels is minification. The centres land at texel positions 0.5 and
    // 2.5, halfway between black and white. The magnification filter is POINT, so a result of 127
    // shows the minification filter was chosen.
    f.Quad(-0.5f, -0.5f, 1.5f, 0.5f, kWhite);
    // Each pixel lies between a black and a white texel.
    EXPECT_EQ(f.At(0, 0) & 0xFF, 127u);
    EXPECT_EQ(f.At(1, 0) & 0xFF, 127u);
}

// -------------------------------------------------------- key, alpha test

TEST(RasterKey, KeyedTexelsAreNotDrawnWhateverTheirUnusedBits) {
    // The first two texels differ only in the unused top byte of X8R8G8B8, and both must match the
    // key. The third texel never matches.
    Texture tex(3, 1, Xrgb8888(), {0x00FF00FF, 0xFFFF00FF, 0x00102030});
    tex.view.keyed = true;
    tex.view.keyLow = tex.view.keyHigh = 0xFFFF00FF;
    for (bool enabled : {false, true}) {
        Frame f(3, 1, 0x123456);
        f.Textured(&tex.view);
        // The key applies only while colour keying is enabled in the state. With it off, keyed
        // texels are drawn like any other.
        f.state.colorKey = enabled;
        f.Quad(-0.5f, -0.5f, 2.5f, 0.5f, kWhite);
        EXPECT_EQ(f.At(0, 0), enabled ? 0x123456u : 0xFF00FFu);
        EXPECT_EQ(f.At(1, 0), enabled ? 0x123456u : 0xFF00FFu);
        EXPECT_EQ(f.At(2, 0), 0x102030u);
    }
}

TEST(RasterAlphaTest, ReferenceAndFunction) {
    struct Case {
        // Alpha compare function, reference, the diffuse alpha drawn, and whether pixel (0, 0) is
        // expected drawn.
        uint32_t func, ref, alpha;
        bool drawn;
    } cases[] = {
        {D3DCMP_GREATER, 16, 17, true},
        {D3DCMP_GREATER, 16, 16, false},
        {D3DCMP_GREATEREQUAL, 128, 128, true},
        {D3DCMP_GREATEREQUAL, 128, 127, false},
        {D3DCMP_LESS, 10, 9, true},
        {D3DCMP_ALWAYS, 255, 0, true},
        {D3DCMP_NEVER, 0, 255, false},
    };
    for (const Case& c : cases) {
        Frame f(2, 2);
        f.Untextured();
        f.state.alphaTest = true;
        f.state.alphaFunc = c.func;
        f.state.alphaRef = c.ref;
        f.Quad(-0.5f, -0.5f, 1.5f, 1.5f, c.alpha << 24 | 0xFFFFFF);
        EXPECT_EQ(f.At(0, 0) != 0, c.drawn) << c.func << " " << c.ref << " " << c.alpha;
    }
    // An opaque texel passes a test against 255 with GREATEREQUAL.
    Texture tex(1, 1, Argb8888(), {0xFFFFFFFF});
    Frame f(1, 1);
    f.Textured(&tex.view);
    f.state.alphaTest = true;
    f.state.alphaFunc = D3DCMP_GREATEREQUAL;
    f.state.alphaRef = 255;
    f.Quad(-0.5f, -0.5f, 0.5f, 0.5f, kWhite);
    // The texel alpha 0xFF must reach the test as 255, not a smaller value, for GREATEREQUAL 255
    // to pass.
    EXPECT_EQ(f.At(0, 0), 0xFFFFFFu);
}

// ----------------------------------------------------------------- shading

TEST(RasterShading, FlatTakesOneVertexAndGouraudInterpolates) {
    for (bool gouraud : {false, true}) {
        Frame f(4, 1);
        f.Untextured();
        f.state.gouraud = gouraud;
        RasterPipeline pipe(f.state, f.image, nullptr);
        // Red is 0 on the left vertices and 255 on the right ones.
        RasterVertex a = Frame::Vertex(-0.5f, -0.5f, 0xFF000000), b = Frame::Vertex(3.5f, -0.5f, 0xFFFF0000);
        RasterVertex c = Frame::Vertex(-0.5f, 0.5f, 0xFF000000), d = Frame::Vertex(3.5f, 0.5f, 0xFFFF0000);
        // Both triangles name b as the flat-shading vertex. Flat drawing is therefore red 255
        // everywhere.
        pipe.Triangle(a, b, c, b);
        pipe.Triangle(d, c, b, b);
        // With Gouraud shading, red at centre x is (x + 0.5)/4 * 255, truncated: 31.9, 95.6, 159.4
        // and 223.1 give these values.
        const uint32_t expected[4] = {31, 95, 159, 223};
        for (int x = 0; x < 4; ++x) EXPECT_EQ(f.At(x, 0) >> 16, gouraud ? expected[x] : 255u) << x;
    }
}

// ------------------------------------------------------------ lines, points

struct LineCase {
    float x0, y0, x1, y1;
    // The exact set of pixels the line must light.
    std::vector<std::pair<int, int>> pixels;
};

TEST(RasterLines, LeaveOutThePixelOfTheSecondEnd) {
    // Worked cases follow. 0 to 9.9 and 0 to 10 both light columns 0..9. 4 to 0 lights 4 down to
    // 1. The zero-length line lights nothing.
    const LineCase cases[] = {
        {0, 5, 9.9f, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}}},
        {0, 5, 10, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}}},
        {5, 0, 5, 3.9f, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}},
        {4, 2, 0, 2, {{4, 2}, {3, 2}, {2, 2}, {1, 2}}},
        {0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {1, 1, 7, 4, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}}},
        {3, 3, 3, 3, {}},
    };
    for (const LineCase& c : cases) {
        Frame f(12, 12);
        f.Untextured();
        RasterPipeline pipe(f.state, f.image, nullptr);
        RasterVertex a = Frame::Vertex(c.x0, c.y0, kWhite), b = Frame::Vertex(c.x1, c.y1, kWhite);
        // The third argument is the vertex whose colour flat shading uses, as for Triangle.
        pipe.Line(a, b, a);
        // Comparing sets catches missing pixels and extra pixels alike.
        std::set<std::pair<int, int>> drawn, expected(c.pixels.begin(), c.pixels.end());
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                if (f.At(x, y)) drawn.insert({x, y});
        EXPECT_EQ(drawn, expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(RasterPoints, LightTheNearestPixel) {
    Frame f(8, 8);
    f.Untextured();
    RasterPipeline pipe(f.state, f.image, nullptr);
    // (2.4, 3.6) rounds to pixel (2, 4).
    pipe.Point(Frame::Vertex(2.4f, 3.6f, 0xFF00FF00));
    pipe.Point(Frame::Vertex(5, 5, 0xFF0000FF));
    // This point lies off the frame and must draw nothing, so only two pixels end up lit.
    pipe.Point(Frame::Vertex(-1, 2, kWhite));
    EXPECT_EQ(f.At(2, 4), 0x00FF00u);
    EXPECT_EQ(f.At(5, 5), 0x0000FFu);
    int lit = 0;
    for (uint32_t p : f.pixels) lit += p != 0;
    EXPECT_EQ(lit, 2);
}

TEST(RasterClear, FillsTheClipRectangleAndDepth) {
    Frame f(6, 6, 0x010203);
    f.state.clipLeft = 1, f.state.clipTop = 2, f.state.clipRight = 4, f.state.clipBottom = 5;
    // Only the clip rectangle, columns 1..3 and rows 2..4, is filled. Depth 0.5 becomes 32768, by
    // the same rounding as the depth tests. The alpha byte 0xFF is not checked, since At() drops
    // it.
    RasterClear(f.state, &f.image, 0xFF405060, &f.depthView, 0.5f);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 5;
            EXPECT_EQ(f.At(x, y), inside ? 0x405060u : 0x010203u);
            EXPECT_EQ(f.DepthAt(x, y), inside ? 32768 : 0xFFFF);
        }
}

// ----------------------------------------------------------------- formats

TEST(RasterFormats, DecodeWidensAndEncodeNarrowsBack) {
    struct Case {
        // A format, a raw pixel in it, and the expected red, green, blue and alpha widened to 8
        // bits.
        DDPIXELFORMAT format;
        uint32_t raw;
        uint32_t rgba[4];
    } cases[] = {
        {Rgb565(), 0xFFFF, {255, 255, 255, 255}},
        {Rgb565(), 0x8410, {132, 130, 132, 255}},
        {MakeRgbPixelFormatAlphaFlagFromMask(16, 0x7C00, 0x03E0, 0x001F), 0x7FFF, {255, 255, 255, 255}},
        {MakeRgbPixelFormatAlphaFlagFromMask(16, 0x0F00, 0x00F0, 0x000F, 0xF000), 0x8F31, {255, 51, 17, 136}},
        {MakeRgbPixelFormatAlphaFlagFromMask(16, 0x7C00, 0x03E0, 0x001F, 0x8000), 0x8000, {0, 0, 0, 255}},
        {Argb8888(), 0x80102030, {0x10, 0x20, 0x30, 0x80}},
        {Xrgb8888(), 0x80102030, {0x10, 0x20, 0x30, 255}},
    };
    for (const Case& c : cases) {
        RasterFormat f;
        ASSERT_TRUE(MakeRasterFormat(c.format, &f));
        uint32_t rgba[4];
        DecodePixel(f, c.raw, rgba);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rgba[i], c.rgba[i]) << std::hex << c.raw << " channel " << i;
        // The mask covers the format's channel bits only. Bits outside every channel, such as the
        // top byte of X8R8G8B8, are expected to be dropped on encoding.
        const uint32_t mask = f.mask[0] | f.mask[1] | f.mask[2] | f.mask[3];
        // Encoding the decoded values must give back the original raw bits.
        EXPECT_EQ(EncodePixel(f, rgba), c.raw & mask) << std::hex << c.raw;
    }
    RasterFormat f;
    DDPIXELFORMAT palette{};
    palette.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    palette.dwRGBBitCount = 8;
    // An 8-bit palette format must be refused.
    EXPECT_FALSE(MakeRasterFormat(palette, &f));
    // A 24-bit format must be refused.
    EXPECT_FALSE(MakeRasterFormat(MakeRgbPixelFormatAlphaFlagFromMask(24, 0xFF0000, 0xFF00, 0xFF), &f));
    // A format with 10-bit channels must be refused.
    EXPECT_FALSE(MakeRasterFormat(MakeRgbPixelFormatAlphaFlagFromMask(32, 0x3FF00000, 0xFFC00, 0x3FF), &f));
}

}  // namespace
}  // namespace raster_test
