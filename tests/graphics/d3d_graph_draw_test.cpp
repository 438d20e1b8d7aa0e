// Texture graphs drawn through the device: where their corners land (the
// half-pixel shift, clipping by texture coordinates, mirroring, the snap of
// turned graphs, the grid of free quadrilaterals), and what they draw
// compared with the software renderer drawing the same picture.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d_differential.h"
#include "d3d_fixture.h"
#include "graphics/d3d/d3d_graph_draw.h"
#include "graphics/draw2d/draw_front.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/memimg_context.h"
#include "graphics/graph/texture_piece.h"
#include "image/graph_image.h"
#include "softrender/affine/affine_draw.h"
#include "softrender/draw/memimg_draw.h"

namespace d3d_test {
namespace {

// A picture with a transparent (black) pixel in every seventh and colours
// that vary in every channel.
uint32_t PictureAt(int x, int y) {
    if ((x + 3 * y) % 7 == 0) return 0;
    return uint32_t(40 + x * 13 % 200) << 16 | uint32_t(30 + y * 17 % 220) << 8 | uint32_t((x * y * 7) % 256);
}

class GraphDrawTest : public Direct3DScreenTest {
protected:
    void SetUp() override {
        Direct3DScreenTest::SetUp();
        ASSERT_EQ(StartHardware(false), 0);
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
    }
    void TearDown() override {
        canvas_.Release();
        if (IsMemImgValid(&source_)) ReleaseMemImg(&source_);
        DisposeGraphImage(&picture_);
        Direct3DScreenTest::TearDown();
    }
    // A texture graph of the picture, and the same picture as a software
    // image.
    int MakeGraph(int width, int height) {
        CreateXrgb32GraphImage(width, height, &picture_);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = PictureAt(x, y);
                SetGraphImagePixel(&picture_, x, y, int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF), 255);
            }
        EXPECT_EQ(CreateMemImg(&source_, width, height, -1, 0, MEMIMG_FORMAT_XRGB32, 0, 0, 1, nullptr), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<uint32_t*>(source_.Pixels + y * source_.Base->Pitch)[x] = PictureAt(x, y);
        return CreateGraphFromGraphImagePair(&picture_, nullptr, 1);
    }
    static const D3DVertexTextured* Batch() { return Current().Textured; }
    static const GraphRecord* Graph(int handle) { return GetGraphRecord(handle); }

    GraphImage picture_{};
    MEMIMG source_{};
    DifferentialCanvas canvas_;
};

TEST_F(GraphDrawTest, UnscaledDrawsSitHalfAPixelUpAndLeftAndAreCutByTextureCoordinates) {
    const int graph = MakeGraph(100, 100);
    ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
    ASSERT_EQ(Current().VertexCount, 6);
    EXPECT_FLOAT_EQ(Batch()[0].x, 9.5f);
    EXPECT_FLOAT_EQ(Batch()[0].y, 19.5f);
    EXPECT_FLOAT_EQ(Batch()[3].x, 109.5f);
    EXPECT_FLOAT_EQ(Batch()[3].u, 100.0f / 128.0f);
    G_D3D_FlushCurrentDevice();

    // Half outside on the left: the corner moves to the area's edge and its
    // texture coordinate with it, so the picture is cut, not squeezed.
    SetDrawAreaRect(0, 0, 640, 480);
    ASSERT_EQ(DrawGraphAt(-30, 0, graph, 0), 0);
    EXPECT_FLOAT_EQ(Batch()[0].x, 0.0f);
    EXPECT_FLOAT_EQ(Batch()[0].u, 30.5f / 128.0f);
    EXPECT_FLOAT_EQ(Batch()[1].x, 69.5f);
    EXPECT_FLOAT_EQ(Batch()[1].u, 100.0f / 128.0f);
}

TEST_F(GraphDrawTest, StretchedDrawsMirrorWithReversedCorners) {
    const int graph = MakeGraph(100, 100);
    ASSERT_EQ(DrawGraphStretched(110, 20, 10, 220, graph, 0), 0);
    EXPECT_FLOAT_EQ(Batch()[0].x, 109.5f);  // top-left of the graph
    EXPECT_FLOAT_EQ(Batch()[1].x, 9.5f);    // its top-right
    EXPECT_FLOAT_EQ(Batch()[2].y, 219.5f);  // its bottom-left
    EXPECT_EQ(G_D3D_DrawGraphStretched(5, 5, 5, 10, 5, 5, 5, 10, Graph(graph), 0, 0), -1);
}

TEST_F(GraphDrawTest, TurnedGraphsSnapWhereTheirEdgesAreAxisParallel) {
    const double quarter = 1.5707963267948966;
    struct Case {
        int size;
        double angle, scale;
        float x, y;  // the graph's top-left corner after the draw
    } cases[] = {
        {101, quarter, 1.0, 250.0f, 149.0f},  // odd: snapped by -0.5
        {100, quarter, 1.0, 249.5f, 149.5f},  // even: on half pixels, no snap
        {100, 0.0, 1.0, 149.5f, 149.5f},      // unturned even graph at scale 1
        {101, 0.0, 1.0, 149.5f, 149.5f},      // unturned odd graph: centre on its middle pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " angle " + std::to_string(c.angle));
        const int graph = MakeGraph(c.size, c.size);
        ASSERT_EQ(G_D3D_DrawGraphRotated(200.0f, 200.0f, c.scale, c.angle, Graph(graph), 0, 0), 0);
        EXPECT_NEAR(Batch()[0].x, c.x, 1e-3);
        EXPECT_NEAR(Batch()[0].y, c.y, 1e-3);
        G_D3D_FlushCurrentDevice();
        DeleteGraphHandle(graph, 0);
        ReleaseMemImg(&source_);
        DisposeGraphImage(&picture_);
    }
    const int graph = MakeGraph(10, 10);
    EXPECT_EQ(G_D3D_DrawGraphRotated(5, 5, 0.0, 1.0, Graph(graph), 0, 0), -1);
}

TEST_F(GraphDrawTest, ParallelogramsAreTwoTrianglesAndOtherShapesAGrid) {
    const int graph = MakeGraph(64, 64);
    const float parallelogram[8] = {100, 100, 200, 110, 90, 200, 190, 210};
    ASSERT_EQ(G_D3D_DrawGraphQuad(parallelogram, Graph(graph), 0), 0);
    EXPECT_EQ(Current().VertexCount, 6);
    EXPECT_FLOAT_EQ(Batch()[3].x, 190.0f);
    G_D3D_FlushCurrentDevice();
    Record();
    const float kite[8] = {100, 100, 200, 100, 100, 200, 300, 300};
    ASSERT_EQ(G_D3D_DrawGraphQuad(kite, Graph(graph), 0), 0);
    EXPECT_EQ(Current().VertexCount, 0);
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive"), 1);
}

TEST_F(GraphDrawTest, TargetsTheDeviceCannotDrawGetNothing) {
    const int graph = MakeGraph(16, 16);
    D3D.TargetNotDrawable = 1;
    EXPECT_EQ(G_D3D_DrawGraphAtPoint(0, 0, 0, 0, Graph(graph), 0, 0), 0);
    EXPECT_EQ(Current().VertexCount, 0);
    D3D.TargetNotDrawable = 0;
    EXPECT_EQ(G_D3D_DrawGraphAtPoint(0, 0, 0, 0, nullptr, 0, 0), -1);
}

// Each graph front end in each blend mode, through the device and through
// the software renderer: the same pixels with point filtering in modes 0 to
// 2 (one unit where the software renderer's clipped alpha blend takes its
// halving form at 128), within one unit elsewhere.
TEST_F(GraphDrawTest, DeviceAndSoftwareDrawTheSamePixels) {
    const int graph = MakeGraph(100, 60);
    ASSERT_NE(graph, -1);
    struct FrontEnd {
        const char* name;
        void (*device)(int graph);
        void (*software)(MEMIMG* dest, const MEMIMG* source);
    } frontEnds[] = {
        {"at a point", [](int g) { DrawGraphAt(37, 41, g, 1); },
         [](MEMIMG* d, const MEMIMG* s) { BlitMemImgAt(MakeMemImgDrawContext(), d, s, 37, 41, 1); }},
        {"clipped at a point", [](int g) { DrawGraphAt(-20, 440, g, 1); },
         [](MEMIMG* d, const MEMIMG* s) { BlitMemImgAt(MakeMemImgDrawContext(), d, s, -20, 440, 1); }},
        {"stretched", [](int g) { DrawGraphStretched(300, 50, 500, 170, g, 1); },
         [](MEMIMG* d, const MEMIMG* s) {
             const RECT r = {300, 50, 500, 170};
             DrawMemImgStretch(MakeMemImgDrawContext(), d, s, &r, 1);
         }},
        {"mirrored", [](int g) { DrawGraphStretched(500, 200, 300, 320, g, 1); },
         [](MEMIMG* d, const MEMIMG* s) {
             const RECT r = {500, 200, 300, 320};
             DrawMemImgStretch(MakeMemImgDrawContext(), d, s, &r, 1);
         }},
    };
    struct Blend {
        int mode, param, tolerance;
    } blends[] = {{MORVEL_BLEND_NONE, 255, 0},
                  {MORVEL_BLEND_ALPHA, 128, 1},
                  {MORVEL_BLEND_ADD, 200, 0},
                  {MORVEL_BLEND_SUB, 200, 1},
                  {MORVEL_BLEND_MUL, 255, 1}};
    for (const FrontEnd& f : frontEnds)
        for (const Blend& b : blends) {
            SCOPED_TRACE(std::string(f.name) + " mode " + std::to_string(b.mode));
            ASSERT_TRUE(canvas_.PaintBoth());
            SetDrawBlendState(b.mode, b.param);
            f.device(graph);
            f.software(&canvas_.soft, &source_);
            SetDrawBlendState(MORVEL_BLEND_NONE, 255);
            std::string where;
            int onlyOne = 0;
            EXPECT_LE(canvas_.Compare(&where, &onlyOne), b.tolerance) << where;
            EXPECT_EQ(onlyOne, 0) << where;
        }
}

// Each pixel of a picture as what was drawn there, or 0 where the
// background shows.
std::vector<uint32_t> Drawn(const std::vector<uint32_t>& picture, uint32_t background) {
    std::vector<uint32_t> drawn(picture.size());
    for (size_t i = 0; i < picture.size(); ++i)
        drawn[i] = picture[i] == background ? 0 : picture[i] | 0xFF000000;
    return drawn;
}

// Turned graphs through the device and through the software renderer. The
// two turn about the same point but sample apart by their conventions: the
// device samples each pixel at its centre, the renderer at its top-left
// corner, half a pixel up and left. So:
//  - at right angles, where both sample on texel centres or edges, the
//    renderer's picture is the device's moved by that half pixel turned with
//    the picture and rounded to a whole pixel (the shift in the table), equal
//    pixel for pixel in every blend mode; even-sized graphs cover the same
//    pixels, odd-sized ones (whose edges the device snaps to whole pixels)
//    differ by at most one row and one column at the picture's edges;
//  - at other angles, at scales of 1.5 and more (where every texel covers a
//    pixel's diagonal, so none is skipped by either), each pixel of either
//    picture, colour or nothing drawn, is found in the other within one pixel.
// (At scale 1 and 45 degrees each side skips texels the other shows, and odd
// sizes also turn about the middle texel's centre on the device but about
// its corner in the renderer, so those are not compared here.)
TEST_F(GraphDrawTest, TurnedGraphsDifferOnlyByTheHalfPixelOfTheirSamplePoints) {
    constexpr double kQuarter = 1.5707963267948966;
    struct Case {
        int width, height;
        double angle, scale;
        bool rightAngle;
        int shiftX, shiftY;  // the renderer's picture is the device's moved by this
    } cases[] = {
        {100, 60, 0, 1, true, 0, 0},
        {100, 60, kQuarter, 1, true, 1, 0},
        {100, 60, 2 * kQuarter, 1, true, 1, 1},
        {100, 60, 3 * kQuarter, 1, true, 0, 1},
        {100, 60, kQuarter, 2, true, 1, 0},
        {101, 61, kQuarter, 1, true, 0, 1},
        {101, 61, 2 * kQuarter, 1, true, 0, 0},
        {101, 61, 3 * kQuarter, 1, true, 1, 0},
        {100, 60, 0.5235987755982988, 1.5, false, 0, 0},
        {64, 40, 1.1, 2, false, 0, 0},
        {100, 60, -2.5, 1.75, false, 0, 0},
    };
    const int modes[][2] = {{MORVEL_BLEND_NONE, 255}, {MORVEL_BLEND_ALPHA, 128}, {MORVEL_BLEND_ADD, 200}};
    constexpr int kW = DifferentialCanvas::kWidth, kH = DifferentialCanvas::kHeight;
    for (const Case& c : cases)
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " angle " +
                         std::to_string(c.angle) + " scale " + std::to_string(c.scale) + " mode " +
                         std::to_string(mode[0]));
            const int graph = MakeGraph(c.width, c.height);
            // One background colour, so that blended pixels can be compared
            // at different places.
            constexpr uint32_t kBackground = 0x305070;
            ASSERT_TRUE(canvas_.PaintFlat(kBackground));
            SetDrawBlendState(mode[0], mode[1]);
            ASSERT_EQ(DrawGraphRotated(320, 240, c.scale, c.angle, graph, 1, 0), 0);
            DrawMemImgRotate(MakeMemImgDrawContext(), &canvas_.soft, &source_, 320, 240, float(c.angle),
                             float(c.scale), 1, 0);
            SetDrawBlendState(MORVEL_BLEND_NONE, 255);
            std::vector<uint32_t> devicePicture, softwarePicture;
            ASSERT_TRUE(canvas_.Read(&devicePicture, &softwarePicture));
            const std::vector<uint32_t> device = Drawn(devicePicture, kBackground),
                                        software = Drawn(softwarePicture, kBackground);
            auto at = [&](const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * kW + x]; };
            int drawn = 0, onlyOne = 0, unmatched = 0;
            std::string where;
            // Around the picture only (it lies within this radius of its centre).
            const int reach = int(std::hypot(c.width, c.height) * c.scale / 2) + 4;
            for (int y = std::max(2, 240 - reach); y < std::min(kH - 2, 240 + reach); ++y)
                for (int x = std::max(2, 320 - reach); x < std::min(kW - 2, 320 + reach); ++x) {
                    const uint32_t d = at(device, x, y);
                    drawn += d != 0;
                    if (c.rightAngle) {
                        const uint32_t s = at(software, x + c.shiftX, y + c.shiftY);
                        if ((d == 0) != (s == 0)) {
                            ++onlyOne;
                        } else if (d != s && ++unmatched == 1) {
                            where = std::to_string(x) + "," + std::to_string(y);
                        }
                        continue;
                    }
                    // Either way round: found in the other's 3 x 3 neighbourhood.
                    for (const auto* pair : {&device, &software}) {
                        const std::vector<uint32_t>& other = pair == &device ? software : device;
                        const uint32_t v = at(*pair, x, y);
                        bool found = false;
                        for (int dy = -1; dy <= 1 && !found; ++dy)
                            for (int dx = -1; dx <= 1 && !found; ++dx) found = at(other, x + dx, y + dy) == v;
                        if (!found && ++unmatched == 1) where = std::to_string(x) + "," + std::to_string(y);
                    }
                }
            EXPECT_GT(drawn, c.width * c.height / 2);
            EXPECT_EQ(unmatched, 0) << "first at " << where;
            EXPECT_LE(onlyOne, c.width % 2 ? c.width + c.height : 0);
            DeleteGraphHandle(graph, 0);
            ReleaseMemImg(&source_);
            DisposeGraphImage(&picture_);
        }
}

// A graph drawn through a blend graph (mask value m under each texel, a
// border parameter p and range r) on the device and in the software
// renderer. The renderer weighs each texel by its border table's ramp; the
// device reaches a ramp of the same slope with its stage arithmetic in three
// bands (ranges up to 64, up to 128, above), whose rounding moves the
// opacity by a few units: the tolerance per band. Pixels only one side drew
// are the ramp's foot, within the same tolerance of the background. A hard
// edge (range 0) in blend mode 0 is the same picture except where m = p: the
// renderer's ramp gives that one value the opacity 256 - p, the device's
// alpha test draws it whole.
TEST_F(GraphDrawTest, BlendGraphDrawsAgreeWithinTheDevicesBands) {
    const int graph = MakeGraph(100, 60);
    constexpr int kX = 37, kY = 41;
    auto maskAt = [](int x, int y) { return (x * 5 + y * 3) & 0xFF; };
    GraphImage maskImage{};
    ASSERT_EQ(CreateArgb32GraphImage(128, 64, &maskImage), 0);
    MEMIMG mask{};
    ASSERT_EQ(CreateMemImg(&mask, 128, 64, -1, 0, MEMIMG_FORMAT_MASK8, 0, 0, 0, nullptr), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const int m = maskAt(x, y);
            SetGraphImagePixel(&maskImage, x, y, m, m, m, m);
            mask.Pixels[y * mask.Base->Pitch + x] = uint8_t(m);
        }
    const int blend = CreateGraphFromGraphImagePair(&maskImage, nullptr, 1);
    ASSERT_NE(blend, -1);
    struct Case {
        int range, tolerance;
        std::vector<int> modes;
    } cases[] = {
        {255, 1, {MORVEL_BLEND_NONE, MORVEL_BLEND_ALPHA, MORVEL_BLEND_ADD}},
        {128, 3, {MORVEL_BLEND_NONE, MORVEL_BLEND_ALPHA, MORVEL_BLEND_ADD}},
        {127, 3, {MORVEL_BLEND_NONE, MORVEL_BLEND_ALPHA, MORVEL_BLEND_ADD}},
        {64, 6, {MORVEL_BLEND_NONE, MORVEL_BLEND_ALPHA, MORVEL_BLEND_ADD}},
        {63, 6, {MORVEL_BLEND_NONE, MORVEL_BLEND_ALPHA, MORVEL_BLEND_ADD}},
        {0, 1, {MORVEL_BLEND_NONE}},
    };
    auto channelDifference = [](uint32_t a, uint32_t b) {
        int worst = 0;
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return worst;
    };
    for (const Case& c : cases)
        for (int mode : c.modes)
            for (int param : {1, 100, 200}) {
                SCOPED_TRACE("range " + std::to_string(c.range) + " param " + std::to_string(param) +
                             " mode " + std::to_string(mode));
                ASSERT_TRUE(canvas_.PaintBoth());
                SetDrawBlendState(mode, 160);
                ASSERT_EQ(SetBlendGraphState(blend, param, c.range), 0);
                ASSERT_EQ(DrawGraphAt(kX, kY, graph, 1), 0);
                BlitMemImgAt(MakeMemImgDrawContext(&mask), &canvas_.soft, &source_, kX, kY, 1);
                SetBlendGraphState(-1, 0, 0);
                SetDrawBlendState(MORVEL_BLEND_NONE, 255);
                std::vector<uint32_t> device, software;
                ASSERT_TRUE(canvas_.Read(&device, &software));
                int worst = 0, drawn = 0;
                std::string where;
                for (int y = 0; y < DifferentialCanvas::kHeight; ++y)
                    for (int x = 0; x < DifferentialCanvas::kWidth; ++x) {
                        const size_t i = size_t(y) * DifferentialCanvas::kWidth + x;
                        const uint32_t background = DifferentialCanvas::Background(x, y) & 0xFFFFFF;
                        drawn += device[i] != background;
                        if (c.range == 0 && x >= kX && x < kX + 100 && y >= kY && y < kY + 60 &&
                            maskAt(x - kX, y - kY) == param)
                            continue;
                        // Where only one drew, the other shows the background.
                        const int d = channelDifference(device[i], software[i]);
                        if (d > worst) worst = d, where = std::to_string(x) + "," + std::to_string(y);
                    }
                EXPECT_LE(worst, c.tolerance) << "at " << where;
                if (param < 200) {
                    EXPECT_GT(drawn, 1000);
                }
            }
    DeleteGraphHandle(blend, 0);
    ReleaseMemImg(&mask);
    DisposeGraphImage(&maskImage);
}

// Bilinear filtering on the device against the renderer's nearest texel.
// Unscaled, the device samples every pixel on a texel centre, so bilinear is
// the nearest texel: the same pixels as point filtering, in every mode.
// Magnified k times, each device pixel is a weighted mean of the four texels
// around its sample point, which lie within half a texel (k / 2 pixels) of
// it, and the renderer shows a texel half a pixel up and left of where the
// device does: every channel lies between the least and the greatest of the
// renderer's pixels within k / 2 + 1/2 pixels, rounded up, on each axis (one
// unit either side for the 8-bit weights).
TEST_F(GraphDrawTest, BilinearDrawsStayWithinTheNearestTexels) {
    const int graph = MakeGraph(100, 60);
    ASSERT_EQ(SetDrawFilterMode(1), 0);
    struct Unscaled {
        int x, y, mode, param, tolerance;
    } unscaled[] = {{37, 41, MORVEL_BLEND_NONE, 255, 0},
                    {-20, 440, MORVEL_BLEND_NONE, 255, 0},
                    {37, 41, MORVEL_BLEND_ALPHA, 128, 1},
                    {-20, 440, MORVEL_BLEND_ALPHA, 128, 1},
                    {37, 41, MORVEL_BLEND_ADD, 200, 0}};
    for (const Unscaled& u : unscaled) {
        SCOPED_TRACE("at " + std::to_string(u.x) + "," + std::to_string(u.y) + " mode " +
                     std::to_string(u.mode));
        ASSERT_TRUE(canvas_.PaintBoth());
        SetDrawBlendState(u.mode, u.param);
        ASSERT_EQ(DrawGraphAt(u.x, u.y, graph, 1), 0);
        BlitMemImgAt(MakeMemImgDrawContext(), &canvas_.soft, &source_, u.x, u.y, 1);
        SetDrawBlendState(MORVEL_BLEND_NONE, 255);
        std::string where;
        int onlyOne = 0;
        EXPECT_LE(canvas_.Compare(&where, &onlyOne), u.tolerance) << where;
        EXPECT_EQ(onlyOne, 0) << where;
    }
    const RECT stretches[] = {{300, 50, 500, 170}, {20, 200, 190, 302}, {400, 250, 630, 470}};
    for (const RECT& r : stretches)
        for (int mode : {MORVEL_BLEND_NONE, MORVEL_BLEND_ALPHA}) {
            SCOPED_TRACE("stretched to " + std::to_string(r.right - r.left) + " mode " +
                         std::to_string(mode));
            constexpr uint32_t kBackground = 0x305070;
            ASSERT_TRUE(canvas_.PaintFlat(kBackground));
            SetDrawBlendState(mode, 128);
            ASSERT_EQ(DrawGraphStretched(r.left, r.top, r.right, r.bottom, graph, 0), 0);
            DrawMemImgStretch(MakeMemImgDrawContext(), &canvas_.soft, &source_, &r, 0);
            SetDrawBlendState(MORVEL_BLEND_NONE, 255);
            std::vector<uint32_t> device, software;
            ASSERT_TRUE(canvas_.Read(&device, &software));
            const int reachX = int(std::ceil((r.right - r.left) / 100.0 / 2 + 0.5));
            const int reachY = int(std::ceil((r.bottom - r.top) / 60.0 / 2 + 0.5));
            int outside = 0, compared = 0, blended = 0;
            std::string where;
            constexpr int kW = DifferentialCanvas::kWidth;
            for (int y = int(r.top) + reachY; y < int(r.bottom) - reachY; ++y)
                for (int x = int(r.left) + reachX; x < int(r.right) - reachX; ++x) {
                    const uint32_t d = device[size_t(y) * kW + x];
                    for (int shift : {0, 8, 16}) {
                        int low = 255, high = 0;
                        for (int dy = -reachY; dy <= reachY; ++dy)
                            for (int dx = -reachX; dx <= reachX; ++dx) {
                                const int v = int(software[size_t(y + dy) * kW + x + dx] >> shift & 0xFF);
                                low = std::min(low, v), high = std::max(high, v);
                            }
                        const int v = int(d >> shift & 0xFF);
                        if ((v < low - 1 || v > high + 1) && ++outside == 1)
                            where = std::to_string(x) + "," + std::to_string(y);
                    }
                    // Filtered, not picked: most pixels are no texel's colour.
                    bool picked = false;
                    for (int dy = -reachY; dy <= reachY && !picked; ++dy)
                        for (int dx = -reachX; dx <= reachX && !picked; ++dx)
                            picked = software[size_t(y + dy) * kW + x + dx] == d;
                    blended += !picked;
                    ++compared;
                }
            EXPECT_EQ(outside, 0) << "first at " << where;
            EXPECT_GT(compared, 10000);
            EXPECT_GT(blended, compared / 2);
        }
    SetDrawFilterMode(0);
}

// Alpha blending (mode 1) of clipped graphs: the device mixes every channel
// as d + (s - d) p / 256, rounded down, as the renderer does for unclipped
// draws, which walk the graph's run code. Clipped draws go through the
// renderer's per-pixel loops, which at p = 128 take the engine's halving form
// (s / 2 + d / 2, each halved first): one unit less where both channels are
// odd, nowhere else, and at any other parameter the same pixels.
TEST_F(GraphDrawTest, ClippedAlphaDrawsDifferOnlyByTheRenderersHalvingAt128) {
    const int graph = MakeGraph(100, 60);
    for (auto [x, y] : {std::pair{-20, 440}, {600, 41}, {37, -20}, {37, 41}})
        for (int param : {127, 128, 129}) {
            SCOPED_TRACE("at " + std::to_string(x) + "," + std::to_string(y) + " param " +
                         std::to_string(param));
            ASSERT_TRUE(canvas_.PaintBoth());
            SetDrawBlendState(MORVEL_BLEND_ALPHA, param);
            ASSERT_EQ(DrawGraphAt(x, y, graph, 1), 0);
            BlitMemImgAt(MakeMemImgDrawContext(), &canvas_.soft, &source_, x, y, 1);
            SetDrawBlendState(MORVEL_BLEND_NONE, 255);
            std::vector<uint32_t> device, software;
            ASSERT_TRUE(canvas_.Read(&device, &software));
            const bool clipped = x < 0 || y < 0 || x + 100 > DifferentialCanvas::kWidth ||
                                 y + 60 > DifferentialCanvas::kHeight;
            int halved = 0, other = 0;
            for (int py = std::max(0, y); py < std::min(DifferentialCanvas::kHeight, y + 60); ++py)
                for (int px = std::max(0, x); px < std::min(DifferentialCanvas::kWidth, x + 100); ++px) {
                    const size_t i = size_t(py) * DifferentialCanvas::kWidth + px;
                    const uint32_t source = PictureAt(px - x, py - y);
                    const uint32_t under = DifferentialCanvas::Background(px, py);
                    for (int shift : {0, 8, 16}) {
                        const int d = int(device[i] >> shift & 0xFF), s = int(software[i] >> shift & 0xFF);
                        const bool bothOdd = (source >> shift & 1) && (under >> shift & 1);
                        if (source != 0 && clipped && param == 128 && bothOdd && d == s + 1)
                            ++halved;
                        else if (d != s)
                            ++other;
                    }
                }
            EXPECT_EQ(other, 0);
            if (clipped && param == 128) {
                EXPECT_GT(halved, 100);
            }
        }
}

}  // namespace
}  // namespace d3d_test
