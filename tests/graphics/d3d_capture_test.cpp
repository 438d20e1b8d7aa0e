// Capturing a rectangle of the draw target into texture pieces: each method
// copies the right pixels into the right places, the order and the memory of
// the method that worked, rectangle checks on both ends, and the busy rule
// of the texture load.
#include <algorithm>
#include <cstring>

#include "d3d_fixture.h"
#include "graphics/screen/screen_state.h"

namespace d3d_test {
namespace {

constexpr int kSlot32 = 1, kSlotAlpha32 = 3;

class Direct3DCaptureTest : public Direct3DScreenTest {
protected:
    void SetUp() override {
        Direct3DScreenTest::SetUp();
        ASSERT_EQ(StartHardware(false), 0);
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
        // The back screen's pixels tell where they are.
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        IDirectDrawSurface7* back = GetBackBufferSurface();
        ASSERT_EQ(back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch)[x] =
                    Marker(x, y);
        back->Unlock(nullptr);
    }
    void TearDown() override {
        for (IDirectDrawSurface7* t : textures_) t->Release();
        textures_.clear();
        Direct3DScreenTest::TearDown();
    }
    // x goes above bit 12 and y below it, so a marker fits in 24 bits for any pixel of the 640 x
    // 480 screen; (30, 40) gives 30 * 4096 + 40 = 122920. Comparisons mask texels to 0xFFFFFF for
    // that reason.
    static uint32_t Marker(int x, int y) { return uint32_t(x) << 12 | uint32_t(y); }

    // Each texture is kept in textures_ so that TearDown releases it before the engine ends. A
    // failed creation is reported and returns null.
    IDirectDrawSurface7* Texture(int slot, int size) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = desc.dwHeight = DWORD(size);
        desc.ddpfPixelFormat = *G_D3D_GetTexturePixelFormat(slot);
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
        IDirectDrawSurface7* surface = nullptr;
        EXPECT_EQ(GetDirectDrawObject()->CreateSurface(&desc, &surface, nullptr), DD_OK);
        textures_.push_back(surface);
        return surface;
    }
    // A 100 x 50 graph in two pieces: 64 x 50 and 36 x 50, the second placed
    // at (8, 4) of its own 64 x 64 texture.
    D3DCaptureGraph TwoPieces(int slot) {
        D3DCaptureGraph graph{};
        graph.Width = 100, graph.Height = 50, graph.PieceCount = 2;
        graph.Pieces[0] = {0, 0,  0, 0, 64, 50, Texture(slot, 64), 64, 64, slot, slot == kSlotAlpha32,
                           0, 32, 0, -1};
        graph.Pieces[1] = {64, 0,  8, 4, 36, 50, Texture(slot, 64), 64, 64, slot, slot == kSlotAlpha32,
                           0,  32, 0, -1};
        return graph;
    }
    static uint32_t TexturePixel(IDirectDrawSurface7* texture, int x, int y) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        // A failed lock returns a fixed value that matches neither zero nor any on-screen marker,
        // so the check fails instead of reading the surface unlocked.
        if (texture->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEF;
        const uint32_t v =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch)[x];
        texture->Unlock(nullptr);
        return v;
    }
    // Every captured pixel of the graph equals the back screen's at the
    // rectangle's origin plus its place in the graph.
    static void ExpectCaptured(const D3DCaptureGraph& graph, int x1, int y1, int width, int height) {
        for (int i = 0; i < graph.PieceCount; ++i) {
            const D3DCapturePiece& p = graph.Pieces[i];
            // Each piece is checked only inside the captured width and height. With the 40 x 20
            // capture, piece 1 (X = 64) is skipped whole.
            for (int y = 0; y < p.Height && p.Y + y < height; ++y)
                for (int x = 0; x < p.Width && p.X + x < width; ++x)
                    ASSERT_EQ(TexturePixel(p.Texture, p.TextureX + x, p.TextureY + y) & 0xFFFFFF,
                              Marker(x1 + p.X + x, y1 + p.Y + y))
                        << "piece " << i << " at " << x << "," << y;
        }
    }
    static int LinesWith(const std::string& text) {
        int n = 0;
        for (const std::string& line : LogLines()) n += line.find(text) != std::string::npos;
        return n;
    }

    std::vector<IDirectDrawSurface7*> textures_;
};

using Method = int (*)(int, int, int, int, const D3DCaptureGraph&, int);

// Each of the five methods gets fresh textures. (30, 40)-(130, 90) is 100 x 50, the whole graph,
// so both pieces are filled.
TEST_F(Direct3DCaptureTest, EveryMethodCopiesEachPieceToItsPlace) {
    const Method methods[] = {G_D3D_GetDrawScreenGraphFunction1, G_D3D_GetDrawScreenGraphFunction2,
                              G_D3D_GetDrawScreenGraphFunction3, G_D3D_GetDrawScreenGraphFunction4,
                              G_D3D_GetDrawScreenGraphFunction5};
    for (int m = 0; m < 5; ++m) {
        SCOPED_TRACE(m + 1);
        D3DCaptureGraph graph = TwoPieces(kSlot32);
        EXPECT_EQ(methods[m](30, 40, 130, 90, graph, 1), 0);
        ExpectCaptured(graph, 30, 40, 100, 50);
    }
}

TEST_F(Direct3DCaptureTest, APartialRectangleFillsOnlyWhatItCovers) {
    D3DCaptureGraph graph = TwoPieces(kSlot32);
    // (5, 6)-(45, 26) is 40 x 20, which lies inside piece 0 alone.
    EXPECT_EQ(G_D3D_CaptureIntoGraph(5, 6, 45, 26, graph, 1), 0);
    ExpectCaptured(graph, 5, 6, 40, 20);
    // Texel (50, 5) is past the 40 columns captured, so it keeps the new texture's zero.
    EXPECT_EQ(TexturePixel(graph.Pieces[0].Texture, 50, 5) & 0xFFFFFF, 0u);
    // Piece 1 begins at graph column 64, beyond the 40 captured, so its first texel (8, 4) stays
    // zero.
    EXPECT_EQ(TexturePixel(graph.Pieces[1].Texture, 8, 4) & 0xFFFFFF, 0u);
}

TEST_F(Direct3DCaptureTest, TheMethodThatWorkedIsRememberedPerAlphaKind) {
    // Index 0 is for pieces without alpha and index 1 for the alpha kind. The value -1 means no
    // method has worked yet.
    EXPECT_EQ(D3D.CaptureMethodCache[0], -1);
    EXPECT_EQ(D3D.CaptureMethodCache[1], -1);
    D3DCaptureGraph plain = TwoPieces(kSlot32);
    EXPECT_EQ(G_D3D_CaptureIntoGraph(0, 0, 100, 50, plain, 1), 0);
    EXPECT_EQ(D3D.CaptureMethodCache[0], 0);  // the work-surface method
    EXPECT_EQ(D3D.CaptureMethodCache[1], -1);

    // Without the work surface that method fails and the DirectDraw copy
    // takes its place, for the alpha kind only.
    IDirectDrawSurface7* work = Screen.WorkSurface1;
    // The surface is put back at the end of the test, so the fixture's teardown sees it as before.
    Screen.WorkSurface1 = nullptr;
    D3DCaptureGraph alpha = TwoPieces(kSlotAlpha32);
    EXPECT_EQ(G_D3D_CaptureIntoGraph(0, 0, 100, 50, alpha, 1), 0);
    EXPECT_EQ(D3D.CaptureMethodCache[1], 1);
    ExpectCaptured(alpha, 0, 0, 100, 50);
    // The plain kind tries its remembered method, fails, and starts over.
    EXPECT_EQ(G_D3D_CaptureIntoGraph(0, 0, 100, 50, plain, 1), 0);
    EXPECT_EQ(D3D.CaptureMethodCache[0], 1);
    Screen.WorkSurface1 = work;
}

TEST_F(Direct3DCaptureTest, RectanglesAreCheckedOnBothEnds) {
    D3DCaptureGraph graph = TwoPieces(kSlot32);
    struct Case {
        int x1, y1, x2, y2;
    };
    const Case refused[] = {
        {10, 10, 10, 20},   // empty
        {10, 20, 20, 10},   // inverted
        {-1, 0, 50, 20},    // before the target
        {0, 0, 101, 20},    // wider than the graph
        {0, 0, 20, 51},     // taller than the graph
        {600, 0, 660, 20},  // past the target's right edge
        {0, 470, 20, 490},  // past its bottom
        {640, 0, 650, 10},  // starting on the edge
    };
    for (const Case& c : refused) {
        // The trace shows x1 * 1000 + x2, so each case can be told apart; {600, 660} shows as
        // 600660.
        SCOPED_TRACE(c.x1 * 1000 + c.x2);
        EXPECT_EQ(G_D3D_CaptureIntoGraph(c.x1, c.y1, c.x2, c.y2, graph, 1), -1);
    }
    // Refused rectangles copy nothing and remember no method.
    EXPECT_EQ(TexturePixel(graph.Pieces[0].Texture, 0, 0), 0u);
    EXPECT_EQ(D3D.CaptureMethodCache[0], -1);
    // The end coordinates are exclusive: 640 and 480 exactly are accepted here, while a start at
    // 640 is refused above.
    EXPECT_EQ(G_D3D_CaptureIntoGraph(540, 430, 640, 480, graph, 1), 0);
    ExpectCaptured(graph, 540, 430, 100, 50);
}

TEST_F(Direct3DCaptureTest, ABusyLoadGetsTenTriesThenTheDiagnostics) {
    struct Case {
        int busy;
        int loads, sleeps, result;
    };
    // For a busy count n below ten, there are n + 1 loads and n sleeps of 1 ms. The case -1 stops
    // at ten loads and nine sleeps and returns -1.
    const Case cases[] = {{3, 4, 3, 0}, {9, 10, 9, 0}, {-1, 10, 9, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy);
        d3dProfile_.loadBusyCount = c.busy;
        // The profile is applied again so that the new busy count takes effect for this call.
        PlatformSetDirect3DProfile(&d3dProfile_);
        D3DCaptureGraph graph{};
        graph.Width = graph.Height = 32, graph.PieceCount = 1;
        graph.Pieces[0] = {0, 0, 0, 0, 32, 32, Texture(kSlot32, 32), 32, 32, kSlot32, 0, 0, 32, 0, -1};
        // Sleeps and device calls are cleared first, so the counts cover only this capture.
        screen_test::FakeTime::Sleeps.clear();
        Record();
        EXPECT_EQ(G_D3D_GetDrawScreenGraphFunction4(0, 0, 32, 32, graph, 1), c.result);
        EXPECT_EQ(CountCalls("Load"), c.loads);
        EXPECT_EQ(int(std::count(screen_test::FakeTime::Sleeps.begin(), screen_test::FakeTime::Sleeps.end(),
                                 DWORD{1})),
                  c.sleeps);
        if (c.result == 0) ExpectCaptured(graph, 0, 0, 32, 32);
    }
    // Only the failing case writes the diagnostics, so each line appears once across all three
    // cases.
    EXPECT_EQ(LinesWith("hr:"), 1);
    EXPECT_EQ(LinesWith("AlphaCh:0  AlphaTest:0  ColorBitDepth:32"), 1);
    EXPECT_EQ(LinesWith("ScreenColor:32  SizeX:640  SizeY:480"), 1);
}

TEST_F(Direct3DCaptureTest, NothingIsCopiedWithoutADrawableTargetOrTheObject) {
    D3DCaptureGraph graph = TwoPieces(kSlot32);
    // An undrawable target still returns success but leaves the texture untouched.
    D3D.TargetNotDrawable = 1;
    EXPECT_EQ(G_D3D_CaptureIntoGraph(0, 0, 100, 50, graph, 1), 0);
    EXPECT_EQ(TexturePixel(graph.Pieces[0].Texture, 1, 1), 0u);
    D3D.TargetNotDrawable = 0;
    // A null graph is refused with -1.
    EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 100, 50, nullptr, 1), -1);
    G_D3D_ReleaseDirect3D();
    // With Direct3D released, the capture is refused.
    EXPECT_EQ(G_D3D_CaptureIntoGraph(0, 0, 100, 50, graph, 1), -1);
    G_D3D_RestoreAfterLoss();
}

}  // namespace
}  // namespace d3d_test
