// The draw front ends on the software screen: each draws exactly what the
// software renderer draws for the same geometry on a copy of the screen, in
// every blend mode, with brightness, a blend graph and transparency, on both
// screen depths; plus the front ends' own rules (empty area, bad graphs,
// polygon counts, restored areas, front-screen capture).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/draw2d/draw2d.h"
#include "graphics/draw2d/draw_front.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/memimg_context.h"
#include "graphics/screen/screen_log.h"
#include "image/graph_image.h"
#include "screen_fixture.h"
#include "softrender/affine/affine_draw.h"
#include "softrender/draw/memimg_draw.h"
#include "softrender/draw/memimg_transfer.h"
#include "softrender/triangle3d/triangle3d.h"
#include "system/services/log.h"
#include "test_graph.h"

namespace screen_test {
namespace {

// Both sizes are used for every software start and by every loop that walks the whole screen, so
// copies and comparisons cover exactly the started screen: 64 x 48 pixels.
constexpr int kWidth = 64, kHeight = 48;

// Shared helpers for the single-screen tests. StartSoftware opens the software screen and paints
// it. CopyScreen takes a same-format copy that the renderer can draw the expected picture on.
// FirstDifference and Pixel then read the back screen back.
class Draw2DTest : public ScreenTest {
protected:
    // The screen depth is the only thing that changes between starts. The checks ensure that every
    // later draw goes to the software back image.
    void StartSoftware(int bits) {
        ASSERT_EQ(Start(true, kWidth, kHeight, bits), 0);
        ASSERT_EQ(IsSoftwareDrawMode(), 1);
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
        // Graphs made later use this format, so a byte comparison between the screen and a
        // renderer copy compares like with like.
        format_ = Screen.BackImage.Base->ImageFormat;
        // A screen that is not one colour, so every blend shows.
        MEMIMG& back = Screen.BackImage;
        // Each channel follows a different rule, so no two neighbours share a colour and every
        // blend mode changes what it lands on. For example, (3, 2) packs red 12, green 10 and blue
        // (3 ^ 2) x 9 = 9.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                TestGraph::Set(back, x, y,
                               PackColorValue(back.Base->PixelFormat, x * 4, y * 5, (x ^ y) * 9 % 256, 255));
    }
    // A copy of the back screen for the renderer's own draw.
    void CopyScreen(MEMIMG* copy) {
        // The copy takes its transparent colour, format and alpha use from the back image, so the
        // renderer treats it exactly as the front end treats the screen.
        const MemImgBase& back = *Screen.BackImage.Base;
        ASSERT_EQ(CreateMemImg(copy, kWidth, kHeight, -1, back.TransColor, back.ImageFormat, 0, back.UseAlpha,
                               0, nullptr),
                  0);
        // Only the pixel bytes of a row are copied, since the two images may have different
        // pitches. That is 64 x 4 = 256 bytes on a 32-bit screen and 128 on a 16-bit one.
        const size_t rowBytes = static_cast<size_t>(kWidth) * MemImgBytesPerPixel(&back);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(copy->Pixels + static_cast<ptrdiff_t>(y) * copy->Base->Pitch,
                        Screen.BackImage.Pixels + static_cast<ptrdiff_t>(y) * back.Pitch, rowBytes);
    }
    // The first pixel where the back screen and the image differ, or "".
    static std::string FirstDifference(const MEMIMG& image) {
        // Both images are read with the back screen's bytes per pixel, so the image must share the
        // back screen's format, as CopyScreen ensures. A "x,y" result makes the failing EXPECT_EQ
        // print where the pictures part.
        const MEMIMG& back = Screen.BackImage;
        const int bytes = MemImgBytesPerPixel(back.Base);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* a = back.Pixels + static_cast<ptrdiff_t>(y) * back.Base->Pitch + x * bytes;
                const uint8_t* b = image.Pixels + static_cast<ptrdiff_t>(y) * image.Base->Pitch + x * bytes;
                // Comparing whole pixels instead of whole rows ignores any padding past the last
                // pixel of each row.
                if (std::memcmp(a, b, static_cast<size_t>(bytes)) != 0)
                    return std::to_string(x) + "," + std::to_string(y);
            }
        return "";
    }
    // Copies the pixel's bytes into the low end of a zeroed value. Callers mask with 0xFFFFFF to
    // drop the fourth byte of a 32-bit pixel.
    uint32_t Pixel(int x, int y) const {
        const MEMIMG& back = Screen.BackImage;
        const int bytes = MemImgBytesPerPixel(back.Base);
        uint32_t v = 0;
        std::memcpy(&v, back.Pixels + static_cast<ptrdiff_t>(y) * back.Base->Pitch + x * bytes,
                    static_cast<size_t>(bytes));
        return v;
    }
    // Holds XRGB32 until StartSoftware replaces it with the started screen's format.
    int format_ = MEMIMG_FORMAT_XRGB32;
};

// One front-end call and the renderer call it must equal.
struct DrawCase {
    // Printed with each failing expectation, so a failure names its case.
    const char* name;
    // Runs on the real screen through the public API. Its result must be 0.
    std::function<int(int graph)> front;
    // Draws the expected picture on the copy with the same context the test builds. The source is
    // null for primitives.
    std::function<void(const MemImgDrawContext&, MEMIMG* dest, const MEMIMG* source)> renderer;
    // False for primitives: they get no source image and no blend graph in their context, whatever
    // the setting says.
    bool usesGraph = true;
};

MemImgTriangle Triangle(int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2, int x3, int y3,
                        int u3, int v3) {
    MemImgTriangle t{};
    t.Corners[0] = {x1, y1, u1, v1};
    t.Corners[1] = {x2, y2, u2, v2};
    t.Corners[2] = {x3, y3, u3, v3};
    return t;
}

// Graph 20 x 14.
std::vector<DrawCase> DrawCases() {
    // Each front-end call is paired with the renderer call that it must match pixel for pixel, for
    // the 20 x 14 graph.
    std::vector<DrawCase> cases;
    cases.push_back({"at", [](int g) { return DrawGraphAt(5, 7, g, 1); },
                     [](auto& c, MEMIMG* d, const MEMIMG* s) { BlitMemImgAt(c, d, s, 5, 7, 1); }});
    // At (-6, 40) the graph runs past the left edge and, at 40 + 14 = 54, past the bottom of the
    // 48-row screen, so both sides must clip the same way.
    cases.push_back({"at-opaque-clipped", [](int g) { return DrawGraphAt(-6, 40, g, 0); },
                     [](auto& c, MEMIMG* d, const MEMIMG* s) { BlitMemImgAt(c, d, s, -6, 40, 0); }});
    // The front end's corner pair reaches the renderer as the RECT left, top, right and bottom.
    cases.push_back({"stretched", [](int g) { return DrawGraphStretched(3, 4, 50, 30, g, 1); },
                     [](auto& c, MEMIMG* d, const MEMIMG* s) {
                         const RECT r = {3, 4, 50, 30};
                         DrawMemImgStretch(c, d, s, &r, 1);
                     }});
    // The expected rectangle is the float corners truncated toward zero: 3.9 becomes 3, -4.5
    // becomes -4, 50.2 becomes 50 and 30.7 becomes 30.
    cases.push_back({"stretched-f",
                     [](int g) { return DrawGraphStretchedF(3.9f, -4.5f, 50.2f, 30.7f, g, 0); },
                     [](auto& c, MEMIMG* d, const MEMIMG* s) {
                         const RECT r = {3, -4, 50, 30};
                         DrawMemImgStretch(c, d, s, &r, 0);
                     }});
    cases.push_back({"mirrored", [](int g) { return DrawGraphMirrored(10, 10, g, 1); },
                     [](auto& c, MEMIMG* d, const MEMIMG* s) {
                         // A mirror at (10, 10) is a stretch whose left edge, 10 + 20 = 30, lies
                         // right of its right edge, 10, with rows 10 to 10 + 14 = 24.
                         const RECT r = {30, 10, 10, 24};
                         DrawMemImgStretch(c, d, s, &r, 1);
                     }});
    // The front end takes the scale before the angle and the renderer takes the angle before the
    // scale. The pair checks that 1.5 and 0.5 land in the right places.
    cases.push_back(
        {"rotated", [](int g) { return DrawGraphRotated(30, 20, 1.5, 0.5, g, 1, 0); },
         [](auto& c, MEMIMG* d, const MEMIMG* s) { DrawMemImgRotate(c, d, s, 30, 20, 0.5f, 1.5f, 1, 0); }});
    // A negative angle with a shrinking scale, no transparency and the last flag set on both
    // sides.
    cases.push_back(
        {"rotated-turned", [](int g) { return DrawGraphRotated(40, 25, 0.75, -2.0, g, 0, 1); },
         [](auto& c, MEMIMG* d, const MEMIMG* s) { DrawMemImgRotate(c, d, s, 40, 25, -2.0f, 0.75f, 0, 1); }});
    cases.push_back({"quad", [](int g) { return DrawGraphOnQuad(2, 3, 40, 5, 45, 40, 4, 30, g, 1); },
                     [](auto& c, MEMIMG* d, const MEMIMG* s) {
                         // The quad's corners run top-left, top-right, bottom-right, bottom-left.
                         // The renderer gets two triangles sharing the top-right to bottom-left
                         // diagonal, with the graph's corners (0,0), (20,0), (20,14) and (0,14) as
                         // their texture positions.
                         const MemImgTriangle a = Triangle(2, 3, 0, 0, 40, 5, 20, 0, 4, 30, 0, 14);
                         const MemImgTriangle b = Triangle(40, 5, 20, 0, 4, 30, 0, 14, 45, 40, 20, 14);
                         DrawMemImgTriangle(c, d, s, &a, 1, 0);
                         DrawMemImgTriangle(c, d, s, &b, 1, 0);
                     }});
    return cases;
}

// Primitives: colours are screen pixel values; no blend graph.
std::vector<DrawCase> PrimitiveCases() {
    // None of these read a graph, so the blend graph setting never applies to them.
    std::vector<DrawCase> cases;
    // The front end's last argument is the line width. At width 1 it must match the renderer's
    // plain line.
    cases.push_back({"line",
                     [](int) { return DrawLineSegment(2, 3, 60, 40, MakeColorCode(250, 120, 30), 1); },
                     [](auto& c, MEMIMG* d, const MEMIMG*) {
                         DrawMemImgLine(c, d, 2, 3, 60, 40, MakeColorCode(250, 120, 30));
                     },
                     false});
    cases.push_back({"circle", [](int) { return DrawCircleShape(30, 20, 12, MakeColorCode(20, 220, 90), 0); },
                     [](auto& c, MEMIMG* d, const MEMIMG*) {
                         DrawMemImgCircle(c, d, 30, 20, 12, MakeColorCode(20, 220, 90), 0);
                     },
                     false});
    // The filled disc at (60, 45) with radius 9 reaches past the right and bottom edges, so
    // clipping is compared as well.
    cases.push_back({"disc", [](int) { return DrawCircleShape(60, 45, 9, MakeColorCode(200, 20, 190), 1); },
                     [](auto& c, MEMIMG* d, const MEMIMG*) {
                         DrawMemImgCircle(c, d, 60, 45, 9, MakeColorCode(200, 20, 190), 1);
                     },
                     false});
    cases.push_back({"box", [](int) { return G_2D_FillBox(50, 40, 8, 6, MakeColorCode(90, 90, 250)); },
                     [](auto& c, MEMIMG* d, const MEMIMG*) {
                         // The front end's four numbers are passed unchanged as the renderer's
                         // RECT, so both must treat them the same way.
                         const RECT r = {50, 40, 8, 6};
                         DrawMemImgFillRect(c, d, &r, MakeColorCode(90, 90, 250));
                     },
                     false});
    return cases;
}

// One parameter set. It holds the screen depth, the blend mode, whether a blend graph is set, and
// whether the graph is cut at (5, 3) from a larger image.
struct Setting {
    int bits;
    int mode;
    bool blendGraph;
    bool cutGraph;
};

// Every blend mode from NONE to PRODUCT runs on both depths. Only ALPHA also uses a cut graph. Two
// extra sets cover a blend graph at 32 bits, and a blend graph with a cut graph at 16 bits.
std::vector<Setting> Settings() {
    std::vector<Setting> settings;
    for (const int bits : {16, 32})
        for (int mode = MORVEL_BLEND_NONE; mode <= MORVEL_BLEND_PRODUCT; ++mode)
            settings.push_back({bits, mode, false, mode == MORVEL_BLEND_ALPHA});
    settings.push_back({32, MORVEL_BLEND_ALPHA, true, false});
    settings.push_back({16, MORVEL_BLEND_NONE, true, true});
    return settings;
}

// Binds the single-screen fixture to one Setting per test instance.
class Draw2DDifferential : public Draw2DTest, public ::testing::WithParamInterface<Setting> {};

TEST_P(Draw2DDifferential, FrontEndsDrawWhatTheRendererDraws) {
    const Setting s = GetParam();
    StartSoftware(s.bits);
    // With cutGraph, the 20 x 14 graph is a window at (5, 3) inside a larger image, so any draw
    // that uses the wrong pitch or origin reads the wrong pixels.
    TestGraph graph(20, 14, format_, s.cutGraph ? 5 : 0, s.cutGraph ? 3 : 0);
    // The 24 x 16 blend graph is at least as large as the graph in both directions. A narrower one
    // makes draws fail, as BadCallsAndEmptyAreas shows.
    TestGraph blend(24, 16, MEMIMG_FORMAT_MASK8);
    ASSERT_EQ(SetDrawBlendState(s.mode, 128), 0);
    // The brightness is not white in red and green, so every case is also checked with colour
    // scaling.
    SetDrawBrightnessRGB(200, 150, 255);
    if (s.blendGraph) {
        ASSERT_EQ(SetBlendGraphState(blend.Handle(), 100, 64), 0);
    }
    std::vector<DrawCase> cases = DrawCases();
    for (DrawCase& c : PrimitiveCases()) cases.push_back(std::move(c));
    // A case starts from whatever the previous case left on the screen. For that reason the
    // expected copy is taken afresh each time, and the renderer draws on it before the front end
    // draws on the screen.
    for (const DrawCase& c : cases) {
        MEMIMG expected{};
        CopyScreen(&expected);
        // The view is released after each case together with the copy.
        MEMIMG source = graph.View();
        ASSERT_TRUE(IsMemImgValid(&source));
        // The context is made after the blend and brightness settings, so both draws start from
        // the same state. The blend image is passed only when the case uses a graph and the
        // setting asks for it.
        const MemImgDrawContext context =
            MakeMemImgDrawContext(c.usesGraph && s.blendGraph ? blend.Image() : nullptr);
        c.renderer(context, &expected, c.usesGraph ? &source : nullptr);
        EXPECT_EQ(c.front(graph.Handle()), 0) << c.name;
        EXPECT_EQ(FirstDifference(expected), "") << c.name << " mode " << s.mode << " bits " << s.bits;
        ReleaseMemImg(&source);
        ReleaseMemImg(&expected);
    }
    // Handle -1 clears the blend graph, so the later front-end calls in this process do not
    // inherit it.
    SetBlendGraphState(-1, 0, 0);
}

// Each test name is built from the depth, the mode number and a suffix for each extra flag, giving
// every parameter set its own name in the output.
INSTANTIATE_TEST_SUITE_P(ModesAndDepths, Draw2DDifferential, ::testing::ValuesIn(Settings()),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) + "bit_mode" +
                                    std::to_string(info.param.mode) +
                                    (info.param.blendGraph ? "_blendgraph" : "") +
                                    (info.param.cutGraph ? "_cut" : "");
                         });

TEST_F(Draw2DTest, PlainDrawPutsTheGraphsPixelsInPlace) {
    StartSoftware(32);
    TestGraph graph(20, 14, format_);
    MEMIMG source = graph.View();
    auto sourcePixel = [&](int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, source.Pixels + static_cast<ptrdiff_t>(y) * source.Base->Pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    // The graph's pixel (5, 0) is transparent, so the screen pixel at (12, 9) must keep the value
    // it had before the draw.
    const uint32_t under = Pixel(7 + 5, 9) & 0xFFFFFF;
    ASSERT_EQ(DrawGraphAt(7, 9, graph.Handle(), 1), 0);
    // Two interior corners of the graph are checked, at (3, 2) and (18, 13), for a plain copy with
    // the transparency flag set.
    EXPECT_EQ(Pixel(7 + 3, 9 + 2) & 0xFFFFFF, sourcePixel(3, 2));
    EXPECT_EQ(Pixel(7 + 18, 9 + 13) & 0xFFFFFF, sourcePixel(18, 13));
    EXPECT_EQ(Pixel(7 + 5, 9) & 0xFFFFFF, under) << "pixel (5, 0) is transparent";
    // Mirrored: the graph's left column lands on the right.
    ASSERT_EQ(DrawGraphMirrored(30, 20, graph.Handle(), 0), 0);
    // The graph is 20 wide, so its column 0 lands at 30 + 19 and its column 19 lands at 30.
    EXPECT_EQ(Pixel(30 + 19, 20 + 4) & 0xFFFFFF, sourcePixel(0, 4));
    EXPECT_EQ(Pixel(30, 20 + 4) & 0xFFFFFF, sourcePixel(19, 4));
    ReleaseMemImg(&source);
}

TEST_F(Draw2DTest, ClearFillsTheTargetWithTheBackgroundWithoutBlending) {
    StartSoftware(32);
    // Alpha blending at half strength is set on purpose. The clear must ignore it and write the
    // background as it is.
    SetDrawBlendState(MORVEL_BLEND_ALPHA, 128);
    EXPECT_EQ(ClearDrawTarget(), 0);
    // The patterned screen has no black at these three points, so reading 0 at two corners and in
    // the middle shows that the clear reached them.
    for (const auto& [x, y] : {std::pair{0, 0}, {63, 47}, {20, 30}}) EXPECT_EQ(Pixel(x, y) & 0xFFFFFF, 0u);
}

// A clear leaves the depth image far whether or not anything drew with depth
// since the last one, so a depth draw after any run of clears meets the same
// depth as on a freshly filled image.
TEST_F(Draw2DTest, DepthDrawsAfterClearsMeetAFarDepthImage) {
    StartSoftware(32);
    // A 16-bit depth image where 0xFFFF is the farthest value. nearPixels counts everything else.
    MEMIMG& z = Screen.ZImage;
    ASSERT_EQ(IsMemImgValid(&z), 1);
    auto depthAt = [](const MEMIMG& image, int x, int y) {
        uint16_t v = 0;
        std::memcpy(&v, image.Pixels + static_cast<ptrdiff_t>(y) * image.Base->Pitch + x * 2, 2);
        return v;
    };
    auto nearPixels = [&] {
        int count = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) count += depthAt(z, x, y) != 0xFFFF;
        return count;
    };
    // Shift moves the farther triangle's corners inward. With shift 6 they are (8, 3), (54, 8) and
    // (20, 39), which overlap the nearer triangle but do not match its shape.
    auto triangle = [](float depth, uint8_t red, float shift) {
        std::vector<MemImgVertex> v(3);
        v[0] = {2 + shift, 3, depth, 1, 40, 90, red, 255, 0, 0};
        v[1] = {60 - shift, 8, depth, 1, 40, 90, red, 255, 1, 0};
        v[2] = {20, 45 - shift, depth, 1, 40, 90, red, 255, 0, 1};
        return v;
    };
    const std::vector<MemImgVertex> nearer = triangle(0.25f, 250, 0), farther = triangle(0.75f, 20, 6);
    // Depth writes are turned on in the draw state. The last argument of each triangle-list call
    // then decides whether that draw uses depth.
    GetDrawState().ZWrite = 1;

    // Whatever a new screen's depth image holds, a clear makes it far.
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(nearPixels(), 0);
    // The last argument 1 makes this draw write depth, which gives a non-zero count that the
    // following clear must reset.
    ASSERT_EQ(G_2D_DrawTriangleList(nearer.data(), 1, nullptr, 0, 0, 1), 0);
    EXPECT_GT(nearPixels(), 0);
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(nearPixels(), 0) << "a clear after a depth draw";
    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(nearPixels(), 0) << "a clear with no depth draw since the last";
    // With 0 as the last argument the triangle is drawn, but the depth image stays all 0xFFFF.
    ASSERT_EQ(G_2D_DrawTriangleList(nearer.data(), 1, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(nearPixels(), 0) << "a draw without depth leaves depth alone";
    ASSERT_EQ(ClearDrawTarget(), 0);

    // Then the near and far triangles with depth, on the screen and on a copy
    // with a freshly filled depth image: the same pixels and depths.
    MEMIMG expected{}, expectedZ{};
    CopyScreen(&expected);
    // The reference depth image starts filled with 0xFFFF. The screen's depth image, after its
    // clears, must behave the same.
    ASSERT_EQ(CreateZBufferMemImg(&expectedZ, kWidth, kHeight), 0);
    FillMemImg(&expectedZ, nullptr, 0xFFFF);
    const MemImgDrawContext context = MakeMemImgDrawContext();
    const unsigned flags = TRIANGLE3D_ZWRITE | TRIANGLE3D_PIECE_ZWRITE | TRIANGLE3D_VERTEX_COLOUR;
    // The nearer triangle goes first and the farther one second, in the same order on both sides,
    // so where they overlap the result depends on the stored depths.
    for (const std::vector<MemImgVertex>* t : {&nearer, &farther}) {
        DrawMemImgTriangle3D(context, &expected, &expectedZ, nullptr, t->data(), flags);
        ASSERT_EQ(G_2D_DrawTriangleList(t->data(), 1, nullptr, 0, 0, 1), 0);
    }
    EXPECT_EQ(FirstDifference(expected), "");
    int depthDifferences = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) depthDifferences += depthAt(z, x, y) != depthAt(expectedZ, x, y);
    EXPECT_EQ(depthDifferences, 0);
    EXPECT_GT(nearPixels(), 0);
    // Depth writes are turned back off for the later tests that share this draw state.
    GetDrawState().ZWrite = 0;
    ReleaseMemImg(&expectedZ);
    ReleaseMemImg(&expected);
}

TEST_F(Draw2DTest, BadCallsAndEmptyAreas) {
    StartSoftware(32);
    TestGraph graph(20, 14, format_);
    TestGraph smallBlend(10, 20, MEMIMG_FORMAT_MASK8);
    MEMIMG before{};
    CopyScreen(&before);
    // Stale and foreign handles.
    EXPECT_EQ(DrawGraphAt(0, 0, graph.Handle() + 1, 0), -1);
    EXPECT_EQ(DrawGraphAt(0, 0, -1, 0), -1);
    EXPECT_EQ(DrawGraphRotated(0, 0, 1.0, 1.0, 12345, 0, 0), -1);
    // A blend graph narrower than the graph.
    ASSERT_EQ(SetBlendGraphState(smallBlend.Handle(), 0, 0), 0);
    // A blend graph 10 pixels wide cannot cover the 20-pixel graph. Plain and stretched draws both
    // answer -1 instead of drawing part of it.
    EXPECT_EQ(DrawGraphAt(0, 0, graph.Handle(), 0), -1);
    EXPECT_EQ(DrawGraphStretched(0, 0, 30, 30, graph.Handle(), 0), -1);
    SetBlendGraphState(-1, 0, 0);
    // A negative radius, and a wide line without length.
    EXPECT_EQ(DrawCircleShape(10, 10, -1, MakeColorCode(255, 255, 255), 1), 0);
    EXPECT_EQ(DrawWideLine(10, 10, 10, 10, MakeColorCode(255, 255, 255), 5), 0);
    EXPECT_EQ(FirstDifference(before), "");
    // An empty draw area: every front end answers 0 and draws nothing.
    SetDrawAreaRect(10, 10, 10, 20);
    ASSERT_TRUE(GetDrawState().AreaEmpty);
    // Even handle -1 answers 0 here, so the empty-area check comes before any handle check. The
    // null vertex list below shows the same thing.
    EXPECT_EQ(DrawGraphAt(0, 0, -1, 0), 0);
    EXPECT_EQ(DrawGraphStretched(0, 0, 30, 30, graph.Handle(), 0), 0);
    EXPECT_EQ(DrawGraphRotated(20, 20, 1.0, 0.3, graph.Handle(), 0, 0), 0);
    EXPECT_EQ(DrawGraphOnQuad(0, 0, 9, 0, 9, 9, 0, 9, graph.Handle(), 0), 0);
    EXPECT_EQ(DrawLineSegment(0, 0, 50, 40, MakeColorCode(255, 0, 0), 1), 0);
    EXPECT_EQ(DrawCircleShape(20, 20, 5, MakeColorCode(255, 0, 0), 1), 0);
    EXPECT_EQ(DrawVertexPolygon(nullptr, 3, POLYGON_TRIANGLE_LIST, POLYGON_NO_GRAPH, 0), 0);
    EXPECT_EQ(FirstDifference(before), "");
    ReleaseMemImg(&before);
}

TEST_F(Draw2DTest, VertexPolygonCountsByKind) {
    StartSoftware(32);
    VertexPolygonVertex v[7] = {};
    // The vertices zig-zag: x steps by 8 and y alternates between 0 and 20. All are opaque white
    // with no texture position.
    for (int i = 0; i < 7; ++i) v[i] = {float(i * 8), float(i % 2 * 20), 0, 0, 255, 255, 255, 255};
    struct Case {
        int count, kind, result;
    };
    // A list needs a multiple of three, so 7 fails and 6 passes. Strips and fans need at least
    // three vertices, so 2 fails. An unknown kind, 9, answers 0.
    const Case cases[] = {{7, POLYGON_TRIANGLE_LIST, -1},
                          {6, POLYGON_TRIANGLE_LIST, 0},
                          {2, POLYGON_TRIANGLE_STRIP, -1},
                          {5, POLYGON_TRIANGLE_STRIP, 0},
                          {2, POLYGON_TRIANGLE_FAN, -1},
                          {7, POLYGON_TRIANGLE_FAN, 0},
                          {7, 9, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DrawVertexPolygon(v, c.count, c.kind, POLYGON_NO_GRAPH, 0), c.result)
            << c.count << " " << c.kind;
    // 777 is not a graph handle, so a textured polygon with it fails even though the count is
    // valid.
    EXPECT_EQ(DrawVertexPolygon(v, 3, POLYGON_TRIANGLE_LIST, 777, 0), -1);
}

TEST_F(Draw2DTest, PartsAndPivotsDrawAsTheirPlainEquivalents) {
    StartSoftware(32);
    TestGraph graph(20, 14, format_);
    // The pivot at angle 0 and scale 1 is a plain draw at (x - pivot).
    MEMIMG expected{};
    CopyScreen(&expected);
    MEMIMG source = graph.View();
    // With pivot (7, 4) drawn at (20, 30), the graph's top-left corner lands at (13, 26).
    BlitMemImgAt(MakeMemImgDrawContext(), &expected, &source, 20 - 7, 30 - 4, 1);
    EXPECT_EQ(DrawGraphRotatedAroundPivot(20, 30, 7, 4, 1.0, 0.0, graph.Handle(), 1, 0), 0);
    EXPECT_EQ(FirstDifference(expected), "");
    // A part: only the destination rectangle changes, and the area is put
    // back as it was.
    SetDrawAreaRect(1, 2, 60, 45);
    // Saved so the check at the end can show that the part draw put the area back.
    const RECT area = GetDrawState().DrawArea;
    MemImgDrawContext narrowed = MakeMemImgDrawContext();
    // The part is 6 x 8 at (10, 12), so the destination rectangle ends at 10 + 6 = 16 and 12 + 8 =
    // 20. It lies inside the draw area (1, 2)-(60, 45), so no further clipping applies.
    narrowed.DrawArea = RECT{10, 12, 16, 20};
    // Drawing the whole graph at (10 - 4, 12 - 3) puts its pixel (4, 3) at (10, 12), which matches
    // the part's source corner.
    BlitMemImgAt(narrowed, &expected, &source, 10 - 4, 12 - 3, 0);
    EXPECT_EQ(DrawGraphSubRect(10, 12, 4, 3, 6, 8, graph.Handle(), 0, 0), 0);
    EXPECT_EQ(FirstDifference(expected), "");
    EXPECT_EQ(std::memcmp(&GetDrawState().DrawArea, &area, sizeof area), 0);
    ReleaseMemImg(&source);
    ReleaseMemImg(&expected);
}

TEST_F(Draw2DTest, FrontScreenDrawingContinuesOnTheWindowsPicture) {
    ASSERT_EQ(Start(true, kWidth, kHeight, 32), 0);
    // The window shows red after a present; the software front screen does
    // not hold that picture.
    ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
    // The value is red in the 32-bit XRGB layout.
    FillMemImg(&Screen.BackImage, nullptr, 0x00FF0000);
    ASSERT_EQ(PresentScreen(), 0);
    // After a present, the software front image no longer matches what the window shows.
    ASSERT_EQ(Screen.FrontScreenStale, 1);
    ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_FRONT), 0);
    // The front image is blanked so that any red later found in it can only have come from the
    // window.
    FillMemImg(&Screen.FrontImage, nullptr, 0);
    const int presents = PlatformWindowPresentCount(Window());
    // A single drawing call on the front screen must present at once, exactly once.
    DrawLineSegment(5, 7, 50, 7, MakeColorCode(255, 255, 0), 1);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), presents + 1);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
    // The width-1 line covers row 7 only. Row 8 below it shows the red that was captured from the
    // window.
    EXPECT_EQ(rgb[7 * width + 5], 0xFFFF00u);
    EXPECT_EQ(rgb[8 * width + 5], 0xFF0000u);
    uint32_t front = 0;
    std::memcpy(&front, Screen.FrontImage.Pixels + 30 * Screen.FrontImage.Base->Pitch + 30 * 4, 4);
    EXPECT_EQ(front & 0xFFFFFF, 0xFF0000u) << "captured from the window";
    EXPECT_EQ(Screen.FrontScreenStale, 0);
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

TEST_F(Draw2DTest, CopiesOfTheTargetLandInTheGraphsOwnRectangle) {
    StartSoftware(32);
    // A graph cut at (5, 3) from a larger image: the copy must not touch the
    // image around it.
    TestGraph graph(20, 14, format_, 5, 3);
    MEMIMG* image = graph.Image();
    auto imagePixel = [&](int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, image->Pixels + static_cast<ptrdiff_t>(y) * image->Base->Pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    const uint32_t outside = imagePixel(4, 3), below = imagePixel(6, 3 + 14);
    struct Case {
        int x1, y1, x2, y2, result;
    };
    // Only the first rectangle fits the screen and is exactly 20 x 14. The others fall off the 64
    // x 48 target, are one pixel too wide, or have their corners swapped.
    const Case cases[] = {
        {10, 11, 30, 25, 0},  {-1, 0, 19, 14, -1},  {50, 40, 70, 54, -1},  // beyond the target
        {10, 11, 31, 25, -1}, {30, 25, 10, 11, -1},                        // not the graph's size
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyDrawTargetAreaToGraph(c.x1, c.y1, c.x2, c.y2, graph.Handle(), 0), c.result)
            << c.x1 << "," << c.y1;
    // Only the first case copied anything, so the graph must now hold the screen's (10, 11)-(30,
    // 25): graph pixel (x, y) equals screen (10 + x, 11 + y).
    for (const auto& [x, y] : {std::pair{0, 0}, {19, 13}, {7, 2}})
        EXPECT_EQ(imagePixel(5 + x, 3 + y), Pixel(10 + x, 11 + y) & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(imagePixel(4, 3), outside);
    EXPECT_EQ(imagePixel(6, 3 + 14), below);
    EXPECT_EQ(CopyDrawTargetAreaToGraph(0, 0, 20, 14, 4242, 0), -1);
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

TEST_F(Draw2DTest, PolygonsAndWideLinesFillTheirArea) {
    StartSoftware(32);
    // A fan of two triangles covering (10, 10)-(40, 30) in one colour.
    const VertexPolygonVertex quad[4] = {{10, 10, 0, 0, 30, 60, 200, 255},
                                         {40, 10, 1, 0, 30, 60, 200, 255},
                                         {40, 30, 1, 1, 30, 60, 200, 255},
                                         {10, 30, 0, 1, 30, 60, 200, 255}};
    ASSERT_EQ(DrawVertexPolygon(quad, 4, POLYGON_TRIANGLE_FAN, POLYGON_NO_GRAPH, 0), 0);
    for (const auto& [x, y] : {std::pair{11, 11}, {38, 28}, {25, 20}, {12, 27}})
        EXPECT_EQ(Pixel(x, y) & 0xFFFFFF, 0xC73B1Du) << x << "," << y;  // (255 x c) >> 8
    const uint32_t untouched = Pixel(45, 20);
    const uint32_t red = MakeColorCode(255, 0, 0);
    // A width-4 red line on row 40. Red 255 comes out as 254 (0xFE) by the same (255 x c) >> 8
    // scaling.
    ASSERT_EQ(DrawLineSegment(5, 40, 55, 40, red, 4), 0);
    EXPECT_EQ(Pixel(30, 40) & 0xFFFFFF, 0xFE0000u);
    EXPECT_EQ(Pixel(30, 38) & 0xFFFFFF, 0xFE0000u);
    // At x = 30 the wide line covers rows 38 and 40 but not row 43.
    EXPECT_NE(Pixel(30, 43) & 0xFFFFFF, 0xFE0000u);
    // The point (45, 20) lies right of the quad and above the line, so neither draw may change it.
    EXPECT_EQ(Pixel(45, 20), untouched);
    // A textured triangle takes the graph's texels.
    TestGraph graph(16, 16, format_);
    MEMIMG source = graph.View();
    uint32_t texel = 0;
    // Row 0 starts at the first byte of the view, so texel (8, 0) is 8 x 4 bytes in.
    std::memcpy(&texel, source.Pixels + 8 * 4, 4);  // texel (8, 0)
    ReleaseMemImg(&source);
    const VertexPolygonVertex big[3] = {{0, 0, 0, 0, 255, 255, 255, 255},
                                        {64, 0, 1, 0, 255, 255, 255, 255},
                                        {0, 64, 0, 1, 255, 255, 255, 255}};
    ASSERT_EQ(DrawVertexPolygon(big, 3, POLYGON_TRIANGLE_LIST, graph.Handle(), 0), 0);
    // Pixel centre (32.5, 0.5) is texel (32.5 / 64 x 16, 0.5 / 64 x 16) = (8, 0).
    uint32_t modulated = 0;
    // Each of the three channels of the texel is scaled by the white vertex colour as (t x 255) >>
    // 8. For example, a channel of 200 becomes 199.
    for (int shift = 0; shift < 24; shift += 8) modulated |= ((texel >> shift & 0xFF) * 255 >> 8) << shift;
    EXPECT_EQ(Pixel(32, 0) & 0xFFFFFF, modulated);
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

// The same scene drawn with the renderer on the software screen and on
// locked DirectDraw surfaces (with plain copies where the bracket chooses
// them) gives the same pixels.
class Draw2DBothPaths : public ScreenTest {
protected:
    // The same scene is drawn on a fresh screen in either mode and read back as 0xRRGGBB values,
    // row by row. The software mode reads the back image, and the hardware mode locks the
    // draw-target surface.
    std::vector<uint32_t> DrawScene(bool hardware) {
        std::vector<uint32_t> pixels;
        EXPECT_EQ(Start(true, kWidth, kHeight, 32, 60, hardware), 0);
        EXPECT_EQ(IsSoftwareDrawMode(), hardware ? 0 : 1);
        SelectDrawTarget(MORVEL_SCREEN_BACK);
        GraphImage image{};
        // An empty result fails the size comparison in the test.
        if (CreateXrgb32GraphImage(20, 14, &image) != 0) return pixels;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 20; ++x) {
                // The pattern (x + 2y) % 5 == 0 turns about one pixel in five black, for example
                // (0, 0) and (1, 2). The rest are graded colours.
                const bool hole = (x + 2 * y) % 5 == 0;
                SetGraphImagePixel(&image, x, y, hole ? 0 : 40 + x * 10, hole ? 0 : 30 + y * 15,
                                   hole ? 0 : x * y, 255);
            }
        const int graph = CreateSingleGraphFromGraphImage(&image);
        DisposeGraphImage(&image);
        EXPECT_NE(graph, -1);
        ClearDrawTarget();
        DrawCircleShape(30, 24, 20, MakeColorCode(20, 90, 200), 1);
        DrawGraphAt(5, 7, graph, 1);
        DrawGraphAt(40, 30, graph, 0);
        DrawGraphStretched(3, 20, 40, 46, graph, 1);
        DrawGraphRotated(44, 14, 1.5, 0.5, graph, 1, 0);
        // Half-strength alpha applies only to the quad and the line. The last circle is drawn with
        // blending off.
        SetDrawBlendState(MORVEL_BLEND_ALPHA, 128);
        DrawGraphOnQuad(2, 3, 40, 5, 45, 40, 4, 30, graph, 0);
        DrawLineSegment(0, 47, 63, 0, MakeColorCode(250, 250, 0), 1);
        SetDrawBlendState(MORVEL_BLEND_NONE, 0);
        DrawCircleShape(50, 35, 9, MakeColorCode(200, 20, 20), 0);
        pixels.resize(size_t(kWidth) * kHeight);
        if (!hardware) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint32_t v = 0;
                    std::memcpy(&v, Screen.BackImage.Pixels + y * Screen.BackImage.Base->Pitch + x * 4, 4);
                    pixels[size_t(y) * kWidth + x] = v & 0xFFFFFF;
                }
            return pixels;
        }
        IDirectDrawSurface7* surface = Screen.DrawTargetSurface;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        // A missing surface or a failed lock records a failure and returns zeros, so the
        // comparison still runs.
        if (!surface || FAILED(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) {
            ADD_FAILURE() << "cannot lock the back surface";
            return pixels;
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * 4, 4);
                pixels[size_t(y) * kWidth + x] = v & 0xFFFFFF;
            }
        surface->Unlock(nullptr);
        return pixels;
    }
};

TEST_F(Draw2DBothPaths, SoftwareAndLockedSurfacesGiveTheSamePixels) {
    const std::vector<uint32_t> software = DrawScene(false);
    // The first screen is shut down and the fixture restarted, so the hardware run starts from the
    // same state as the software one.
    TearDown();
    SetUp();
    const std::vector<uint32_t> hardware = DrawScene(true);
    ASSERT_EQ(software.size(), hardware.size());
    // The scene is really drawn: many colours, not a cleared screen.
    std::vector<uint32_t> colours(software);
    std::sort(colours.begin(), colours.end());
    // More than 200 distinct colours show that the scene was really drawn and is not a plain
    // clear.
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 200);
    int differing = 0, first = -1;
    for (size_t i = 0; i < software.size(); ++i)
        if (software[i] != hardware[i]) {
            ++differing;
            if (first < 0) first = static_cast<int>(i);
        }
    // The first mismatch is printed as x,y with both values. std::max keeps the index valid when
    // first is still -1.
    EXPECT_EQ(differing, 0) << "first at " << first % kWidth << "," << first / kWidth << ": software "
                            << std::hex << software[size_t(std::max(first, 0))] << " hardware "
                            << hardware[size_t(std::max(first, 0))];
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

TEST_F(Draw2DTest, TheActiveOnScreenLogDrawsItsLinesBeforeThePresent) {
    StartSoftware(32);
    ClearDrawTarget();
    ASSERT_EQ(InitScreenLog(), 0);
    std::memcpy(ScreenLog.Lines[1], "WWW", 4);
    ScreenLog.ActiveFlag = 1;
    ASSERT_EQ(PresentScreen(), 0);
    // The log is turned off and its line emptied again, so later presents draw no log.
    ScreenLog.ActiveFlag = 0;
    std::memset(ScreenLog.Lines[1], 0, 4);
    // Line 1 is one font line down, white; line 0 is empty.
    int white[3] = {};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) ++white[std::min(y / 16, 2)];
    EXPECT_EQ(white[0], 0);
    EXPECT_GT(white[1], 20);
    EXPECT_EQ(white[2], 0);
}

}  // namespace
}  // namespace screen_test
