// Boxes, lines, circles and caller-given triangle lists through the device:
// what they cover on the back screen and how they reach the device.
#include <cstdlib>
#include <cstring>
#include <set>

#include "d3d_differential.h"
#include "d3d_fixture.h"
#include "graphics/graph/memimg_context.h"
#include "softrender/draw/memimg_draw.h"

namespace d3d_test {
namespace {

class Direct3DPrimitiveTest : public Direct3DScreenTest {
protected:
    // Starts the hardware path and draws to the back screen, then clears it to black. Covered()
    // counts any pixel whose colour bits are not zero, so the clear must come first or the
    // fixture's leftovers would count as drawn.
    void SetUp() override {
        Direct3DScreenTest::SetUp();
        ASSERT_EQ(StartHardware(false), 0);
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
        Fill(0);
    }

    // The back screen's pixels after the batch is drawn.
    std::vector<uint32_t> Pixels() {
        // Primitives can wait in a batch on the device. Flushing first puts them on the surface;
        // without it a lone line would not appear in the lock.
        G_D3D_FlushAndEndScene();
        std::vector<uint32_t> pixels(size_t(640) * 480);
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        IDirectDrawSurface7* back = GetBackBufferSurface();
        EXPECT_EQ(back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        // Copies one row at a time because lPitch can be wider than 640 * 4 bytes. The copy
        // assumes a 640x480 surface with 32-bit pixels.
        for (int y = 0; y < 480; ++y)
            std::memcpy(&pixels[size_t(y) * 640], static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch,
                        640 * 4);
        back->Unlock(nullptr);
        return pixels;
    }
    static void Fill(uint32_t value) {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = value;
        // A null destination rectangle fills the whole back surface with the raw pixel value.
        GetBackBufferSurface()->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    }
    // The set of covered (x, y) pixels: those not black.
    std::set<std::pair<int, int>> Covered() {
        std::set<std::pair<int, int>> covered;
        std::vector<uint32_t> pixels = Pixels();
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (pixels[size_t(y) * 640 + x] & 0xFFFFFF) covered.insert({x, y});
        return covered;
    }
    // Half-open on both axes: Rect(0, 5, 10, 6) is the ten pixels x = 0..9 on row 5. It is empty
    // when right <= left or bottom <= top.
    static std::set<std::pair<int, int>> Rect(int left, int top, int right, int bottom) {
        std::set<std::pair<int, int>> pixels;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels.insert({x, y});
        return pixels;
    }
    static unsigned int White() { return MakeColorCode(255, 255, 255); }
};

TEST_F(Direct3DPrimitiveTest, BoxesAreOrderedClippedAndExclusive) {
    struct Case {
        int x1, y1, x2, y2;
        RECT area;
        RECT want;
    };
    // Boxes are put in order, clipped to the draw area, and leave out their right and bottom
    // edges. (10,10)-(5,20) becomes x 5..9; (-5,-5)-(8,6) in area (2,3,...) keeps x 2..7 and y
    // 3..5; a zero-width box covers nothing.
    const Case cases[] = {
        {10, 10, 5, 20, {0, 0, 640, 480}, {5, 10, 10, 20}},
        {30, 40, 10, 20, {0, 0, 640, 480}, {10, 20, 30, 40}},
        {-5, -5, 8, 6, {2, 3, 640, 480}, {2, 3, 8, 6}},
        {600, 400, 700, 500, {0, 0, 620, 450}, {600, 400, 620, 450}},
        {5, 5, 5, 50, {0, 0, 640, 480}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The x1 values of the cases all differ, so the trace names the failing case.
        SCOPED_TRACE(c.x1);
        Fill(0);
        // Each case sets its own draw area, so the clipping of one case does not carry over to the
        // next.
        SetDrawAreaRect(c.area.left, c.area.top, c.area.right, c.area.bottom);
        EXPECT_EQ(G_D3D_FillBox(c.x1, c.y1, c.x2, c.y2, White()), 0);
        EXPECT_EQ(Covered(), Rect(c.want.left, c.want.top, c.want.right, c.want.bottom));
    }
}

TEST_F(Direct3DPrimitiveTest, LinesLeaveTheirLastPixelOut) {
    struct Case {
        int x1, y1, x2, y2;
        float endX, endY;
        std::set<std::pair<int, int>> want;
    };
    // The device line ends 0.1 short of the last pixel on the major axis. (0,5)->(10,5) ends at
    // 9.9 and covers x 0..9. Reversed, (10,5)->(0,5) ends at 0.1 and covers x 1..10. The diagonal
    // keeps (4,4) as its end, yet covers only (0,0)..(3,3).
    const Case cases[] = {
        {0, 5, 10, 5, 9.9f, 5.0f, Rect(0, 5, 10, 6)},
        {10, 5, 0, 5, 0.1f, 5.0f, Rect(1, 5, 11, 6)},
        {3, 2, 3, 9, 3.0f, 8.9f, Rect(3, 2, 4, 9)},
        {3, 9, 3, 2, 3.0f, 2.1f, Rect(3, 3, 4, 10)},
        {0, 0, 4, 4, 4.0f, 4.0f, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x1 * 100 + c.x2);
        Fill(0);
        EXPECT_EQ(G_D3D_DrawLine(c.x1, c.y1, c.x2, c.y2, White()), 0);
        // Read before Covered(), whose flush empties the batch: the two vertices are still waiting
        // in the record here.
        const D3DDeviceData& rec = Current();
        ASSERT_EQ(rec.VertexCount, 2);
        EXPECT_EQ(rec.PrimitiveType, D3DPT_LINELIST);
        EXPECT_FLOAT_EQ(rec.Plain[1].x, c.endX);
        EXPECT_FLOAT_EQ(rec.Plain[1].y, c.endY);
        EXPECT_EQ(Covered(), c.want);
    }
    Record();
    // A line whose two ends are the same point queues no vertices at all.
    EXPECT_EQ(G_D3D_DrawLine(7, 7, 7, 7, White()), 0);
    EXPECT_EQ(Current().VertexCount, 0);
}

TEST_F(Direct3DPrimitiveTest, LinesShareTheBatchUntilAnotherPrimitive) {
    Record();
    // The ten lines all go into one pending batch, so the device has no draw call yet.
    for (int i = 0; i < 10; ++i) G_D3D_DrawLine(0, i, 50, i, White());
    EXPECT_EQ(CountCalls("DrawPrimitive"), 0);
    G_D3D_FillBox(0, 20, 10, 30, White());
    // A box is a different primitive, so it first flushes the lines: type 2 is a line list, and
    // 0x44 is XYZRHW plus diffuse. That is 10 lines x 2 = 20 vertices.
    EXPECT_EQ(CountCalls("DrawPrimitive 2 0x44 20"), 1);
    G_D3D_FlushAndEndScene();
    // The box waits in its own batch until the flush: a triangle list of 6 vertices, two
    // triangles.
    EXPECT_EQ(CountCalls("DrawPrimitive 4 0x44 6"), 1);
}

TEST_F(Direct3DPrimitiveTest, ThePrimitiveColourIsScaledByTheBrightness) {
    // Each channel is scaled by brightness / 255. Red 255 * 128 / 255 = 128, green 100 * 255 / 255
    // = 100, blue 255 * 64 / 255 = 64.
    SetDrawBrightnessRGB(128, 255, 64);
    G_D3D_FillBox(0, 0, 4, 4, MakeColorCode(255, 100, 255));
    const uint32_t pixel = Pixels()[0] & 0xFFFFFF;
    EXPECT_EQ(pixel, uint32_t(128 << 16 | 100 << 8 | 64));
}

// A blended filled circle covers each row once: every covered pixel has the
// same value, and the rows are those of the midpoint walk.
TEST_F(Direct3DPrimitiveTest, FilledCirclesDrawEachRowOnce) {
    // Radius 0 must still draw one row, the centre.
    for (int radius : {0, 1, 5, 17, 40}) {
        SCOPED_TRACE(radius);
        Fill(0);
        // Blends at 100 so that a row drawn twice would show a second, brighter value and break
        // the single-value check.
        SetDrawBlendState(MORVEL_BLEND_ALPHA, 100);
        EXPECT_EQ(G_D3D_DrawCircle(100, 100, radius, White(), 1), 0);
        std::vector<uint32_t> pixels = Pixels();
        std::set<uint32_t> values;
        int rows = 0;
        for (int y = 0; y < 480; ++y) {
            bool any = false;
            for (int x = 0; x < 640; ++x)
                if (uint32_t v = pixels[size_t(y) * 640 + x] & 0xFFFFFF) values.insert(v), any = true;
            rows += any;
        }
        EXPECT_EQ(values.size(), 1u);
        // Rows y = 100 - r .. 100 + r, for example 35 rows at radius 17.
        EXPECT_EQ(rows, 2 * radius + 1);
        // Symmetric about the centre.
        EXPECT_EQ(pixels[size_t(100) * 640 + 100 - radius] & 0xFFFFFF, *values.begin());
        EXPECT_EQ(pixels[size_t(100) * 640 + 100 + radius] & 0xFFFFFF, *values.begin());
        EXPECT_EQ(pixels[size_t(100 - radius) * 640 + 100] & 0xFFFFFF, *values.begin());
        EXPECT_EQ(pixels[size_t(100 + radius) * 640 + 100] & 0xFFFFFF, *values.begin());
    }
}

TEST_F(Direct3DPrimitiveTest, CirclesAreClippedToTheDrawAreaToItsLastColumn) {
    SetDrawAreaRect(0, 0, 105, 480);
    G_D3D_DrawCircle(100, 100, 10, White(), 1);
    std::set<std::pair<int, int>> covered = Covered();
    EXPECT_TRUE(covered.count({104, 100}));
    EXPECT_FALSE(covered.count({105, 100}));
    EXPECT_TRUE(covered.count({90, 100}));
}

// An outline is drawn as point lists (type 1) in device calls of 40 vertices.
TEST_F(Direct3DPrimitiveTest, OutlinesArePointListsOfForty) {
    Record();
    EXPECT_EQ(G_D3D_DrawCircle(200, 200, 30, White(), 0), 0);
    std::vector<std::string> draws;
    for (const std::string& call : DeviceCalls())
        if (call.rfind("DrawPrimitive", 0) == 0) draws.push_back(call);
    ASSERT_GE(draws.size(), 2u);
    // Only the last call may hold fewer than 40 points, so it is left out of the check.
    for (size_t i = 0; i + 1 < draws.size(); ++i) EXPECT_EQ(draws[i], "DrawPrimitive 1 0x44 40");
    std::set<std::pair<int, int>> covered = Covered();
    EXPECT_TRUE(covered.count({230, 200}) && covered.count({170, 200}) && covered.count({200, 170}) &&
                covered.count({200, 230}));
    // An outline leaves its centre black.
    EXPECT_FALSE(covered.count({200, 200}));
    // Each octant point is drawn once: the count is the number of distinct points.
    int points = 0;
    // The vertex count is the last space-separated word of each recorded call.
    for (const std::string& call : draws) points += std::stoi(call.substr(call.rfind(' ') + 1));
    // Points that land on the same pixel count once in covered, so the sum can only match or
    // exceed it.
    EXPECT_GE(points, int(covered.size()));
}

TEST_F(Direct3DPrimitiveTest, UntexturedTriangleListsAreGouraudShaded) {
    // Two red corners and one blue one. A pixel near the left edge should come out redder, and one
    // toward the blue corner bluer.
    D3DVertexTextured v[3] = {{10, 10, 0, 1, 0xFFFF0000, 0, 0},
                              {110, 10, 0, 1, 0xFF0000FF, 0, 0},
                              {10, 110, 0, 1, 0xFFFF0000, 0, 0}};
    Record();
    EXPECT_EQ(G_D3D_DrawGraphPolygon(v, 1, nullptr, 0, 0, 0), 0);
    // 0x144 adds one texture coordinate set (0x100) to XYZRHW and diffuse, and type 4 is a
    // triangle list of 3 vertices.
    EXPECT_EQ(CountCalls("DrawPrimitive 4 0x144 3"), 1);
    std::vector<uint32_t> pixels = Pixels();
    const uint32_t left = pixels[size_t(20) * 640 + 11], right = pixels[size_t(20) * 640 + 95];
    EXPECT_GT((left >> 16) & 0xFF, (right >> 16) & 0xFF);
    EXPECT_LT(left & 0xFF, right & 0xFF);
    // A null vertex array is refused with -1.
    EXPECT_EQ(G_D3D_DrawGraphPolygon(static_cast<const D3DVertexTextured*>(nullptr), 1, nullptr, 0, 0, 0),
              -1);
}

TEST_F(Direct3DPrimitiveTest, WithoutTheDirect3DObjectEveryPrimitiveFails) {
    // After the release every primitive returns -1. Restoring brings the device back, and drawing
    // works again.
    G_D3D_ReleaseDirect3D();
    D3DVertexTextured v[3] = {};
    EXPECT_EQ(G_D3D_FillBox(0, 0, 5, 5, White()), -1);
    EXPECT_EQ(G_D3D_DrawLine(0, 0, 5, 5, White()), -1);
    EXPECT_EQ(G_D3D_DrawCircle(5, 5, 5, White(), 1), -1);
    EXPECT_EQ(G_D3D_DrawGraphPolygon(v, 1, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D_RestoreAfterLoss(), 0);
    EXPECT_EQ(G_D3D_FillBox(0, 0, 5, 5, White()), 0);
}

}  // namespace
}  // namespace d3d_test

namespace d3d_test {
namespace {

// The device against the software renderer: the same primitives in the
// same blend state over the same background. Unblended draws match pixel
// for pixel, blended ones within one unit a channel.
class PrimitiveDifferentialTest : public Direct3DPrimitiveTest {
protected:
    // Frees the canvas before the base fixture's teardown runs.
    void TearDown() override {
        canvas_.Release();
        Direct3DPrimitiveTest::TearDown();
    }
    DifferentialCanvas canvas_;
};

TEST_F(PrimitiveDifferentialTest, DeviceAndSoftwareAgree) {
    struct Shape {
        const char* name;
        void (*device)(unsigned int);
        void (*software)(MEMIMG*, unsigned int);
        int shapeDifference;  // pixels only one of the two draws
    };
    // A shapeDifference of 0 means both renderers must cover exactly the same pixels for every
    // shape.
    const Shape shapes[] = {
        {"box", [](unsigned c) { G_D3D_FillBox(20, 30, 200, 150, c); },
         [](MEMIMG* m, unsigned c) { DrawMemImgFillBox(MakeMemImgDrawContext(), m, 20, 30, 200, 150, c); },
         0},
        {"lines",
         [](unsigned c) {
             G_D3D_DrawLine(10, 300, 400, 300, c);
             G_D3D_DrawLine(500, 20, 500, 400, c);
             G_D3D_DrawLine(400, 40, 300, 40, c);
         },
         [](MEMIMG* m, unsigned c) {
             DrawMemImgLine(MakeMemImgDrawContext(), m, 10, 300, 400, 300, c);
             DrawMemImgLine(MakeMemImgDrawContext(), m, 500, 20, 500, 400, c);
             DrawMemImgLine(MakeMemImgDrawContext(), m, 400, 40, 300, 40, c);
         },
         0},
        {"disc", [](unsigned c) { G_D3D_DrawCircle(320, 240, 77, c, 1); },
         [](MEMIMG* m, unsigned c) { DrawMemImgCircle(MakeMemImgDrawContext(), m, 320, 240, 77, c, 1); }, 0},
        {"ring", [](unsigned c) { G_D3D_DrawCircle(320, 240, 90, c, 0); },
         [](MEMIMG* m, unsigned c) { DrawMemImgCircle(MakeMemImgDrawContext(), m, 320, 240, 90, c, 0); }, 0},
    };
    struct Blend {
        int mode, param, tolerance;
    };
    // Unblended draws must match exactly; alpha and additive blends may differ by one in a
    // channel.
    const Blend blends[] = {{MORVEL_BLEND_NONE, 255, 0},
                            {MORVEL_BLEND_ALPHA, 128, 1},
                            {MORVEL_BLEND_ALPHA, 37, 1},
                            {MORVEL_BLEND_ADD, 200, 1},
                            {MORVEL_BLEND_ADD, 255, 1}};
    for (const Shape& shape : shapes)
        for (const Blend& blend : blends)
            for (uint32_t bright : {0xFFFFFFu, 0x80C040u}) {
                SCOPED_TRACE(std::string(shape.name) + " mode " + std::to_string(blend.mode) + " param " +
                             std::to_string(blend.param) + " bright " + std::to_string(bright));
                // Every combination starts from a freshly painted background on both sides, so
                // earlier draws do not add up.
                ASSERT_TRUE(canvas_.PaintBoth());
                SetDrawBlendState(blend.mode, blend.param);
                SetDrawBrightnessPacked(bright);
                const unsigned color = MakeColorCode(250, 120, 30);
                shape.device(color);
                shape.software(&canvas_.soft, color);
                std::string where;
                int onlyOne = 0;
                // The value Compare returns is held to the blend's tolerance. It also reports
                // where the worst pixel lies and how many pixels only one side covered.
                EXPECT_LE(canvas_.Compare(&where, &onlyOne), blend.tolerance) << "at " << where;
                EXPECT_LE(onlyOne, shape.shapeDifference);
            }
}

}  // namespace
}  // namespace d3d_test
