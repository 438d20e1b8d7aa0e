// A display loss and the rebuild after it: raised by the display (SDL's
// render-device reset) in full screen and in a window, and called directly;
// handles survive, pictures come back blank and are redrawn, fonts keep
// their handle values, and input starts again on its next read.
#include <algorithm>

#include "d3d_fixture.h"
#include "font/font_handle.h"
#include "font/text_draw.h"
#include "graphics/d3d/d3d_record.h"
#include "graphics/graph/surface_data.h"
#include "graphics/graph/texture_piece.h"
#include "image/reader_test_util.h"
#include "input/input_state.h"
#include "system/services/log.h"

namespace d3d_test {
namespace {

int g_RestoreCalls = 0;
void CountRestore() { ++g_RestoreCalls; }

class DisplayLossTest : public Direct3DScreenTest {
protected:
    void SetUp() override {
        Direct3DScreenTest::SetUp();
        g_RestoreCalls = 0;
    }
    // Messages the display posted, handled as the pump would.
    static void Pump() {
        MSG message;
        for (int round = 0; round < 3; ++round)
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
    }
    static uint32_t BackPixel(int x, int y) {
        G_D3D_FlushAndEndScene();
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        IDirectDrawSurface7* back = GetBackBufferSurface();
        if (back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEF;
        const uint32_t value =
            *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * 4);
        back->Unlock(nullptr);
        return value & 0xFFFFFF;
    }
    static int LinesWith(const std::string& text) {
        int n = 0;
        for (const std::string& line : LogLines()) n += line.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(DisplayLossTest, FullScreenLossRebuildsEverythingUnderTheOldHandles) {
    ASSERT_EQ(StartHardware(false), 0);
    SetGraphRestoreCallback(CountRestore);
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    PlatformPushFocusForTest(Window(), true);
    Pump();
    GetPadInputState(1);
    ASSERT_NE(InputSystem.Mode, InputMode::Stopped);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    G_D3D_FillBox(0, 0, 10, 10, MakeColorCode(255, 255, 255));
    ASSERT_EQ(BackPixel(5, 5), 0xFFFFFFu);
    g_RestoreCalls = 0;
    const int acquiredBefore = LinesWith("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました");

    PlatformPushDisplayLossForTest();
    Pump();

    EXPECT_EQ(g_RestoreCalls, 1);
    // Released when the display went, made again once when it came back.
    EXPECT_EQ(LinesWith("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました"), acquiredBefore + 1);
    EXPECT_EQ(IsFontHandleValid(font), 1);
    EXPECT_EQ(InputSystem.Mode, InputMode::Stopped);
    GetPadInputState(1);
    EXPECT_NE(InputSystem.Mode, InputMode::Stopped);
    ASSERT_NE(D3DLiveRecord(D3D.CurrentDevice), nullptr);
    EXPECT_NE(Current().Device, nullptr);
    EXPECT_EQ(GetBackBufferSurface()->IsLost(), DD_OK);
    // The picture is gone (cleared) and can be drawn again.
    EXPECT_EQ(BackPixel(5, 5), 0u);
    EXPECT_EQ(G_D3D_FillBox(0, 0, 10, 10, MakeColorCode(0, 255, 0)), 0);
    EXPECT_EQ(BackPixel(5, 5), 0x00FF00u);
}

// Texture graphs keep their handles and pieces; their textures come back
// blank and the graphs from files are loaded into them again.
TEST_F(DisplayLossTest, TextureGraphsFromFilesShowTheirPicturesAgain) {
    ASSERT_EQ(StartHardware(true), 0);
    Bytes rows;
    for (int y = 11; y >= 0; --y) {
        for (int x = 0; x < 20; ++x) rows.insert(rows.end(), {uint8_t(0x10 + x), uint8_t(0x20 + y), 0xC0});
        while (rows.size() % 4) rows.push_back(0);
    }
    WriteFile("lossy.bmp", MakeBmp(20, 12, 24, 0, {}, rows));
    const int graph = LoadGraphFromFile("lossy.bmp", 0);
    ASSERT_NE(graph, -1);
    const GraphRecord* record = GetGraphRecord(graph);
    ASSERT_EQ(record->Format.TextureFlag, 1);
    const int piece = record->PieceHandles[0];
    auto texel = [&](int x, int y) {
        const Surface3DData* p = GetSurface3DData(piece);
        int pitch = 0;
        uint8_t* pixels = nullptr;
        if (!p || LockSurfaceData(p->Texture, &pitch, &pixels, 0, nullptr, nullptr) < 0) return 0xDEADBEEFu;
        const uint32_t value = *reinterpret_cast<uint32_t*>(pixels + y * pitch + x * 4) & 0xFFFFFF;
        UnlockSurfaceData(p->Texture, nullptr);
        return value;
    };
    ASSERT_EQ(texel(7, 5), 0xC02517u);

    PlatformPushDisplayLossForTest();
    Pump();

    EXPECT_EQ(GetGraphRecord(graph), record);
    EXPECT_EQ(record->PieceHandles[0], piece);
    EXPECT_EQ(texel(7, 5), 0xC02517u);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    ASSERT_EQ(DrawGraphAt(100, 50, graph, 0), 0);
    EXPECT_EQ(BackPixel(107, 55), 0xC02517u);
}

// Fonts keep their handles through a loss; those with a texture cache get
// new cache graphs and draw the same text as before.
TEST_F(DisplayLossTest, TextureCachedFontsDrawTheSameTextAfterTheLoss) {
    ASSERT_EQ(StartHardware(false), 0);
    const int fonts[] = {CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1),
                         CreateFontToHandle(nullptr, 16, 4, 3, -1, 2, 0, -1, -1)};
    auto draw = [&] {
        SelectDrawTarget(MORVEL_SCREEN_BACK);
        ClearDrawTarget();
        DrawTextWithFontHandle(10, 10, "Ag\x95\x5C", MakeColorCode(255, 255, 255), fonts[0], 0, 0);
        DrawTextWithFontHandle(10, 40, "Ag\x95\x5C", MakeColorCode(255, 200, 0), fonts[1],
                               MakeColorCode(0, 0, 255), 1);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 80; ++x) pixels.push_back(BackPixel(x, y));
        return pixels;
    };
    for (int font : fonts) ASSERT_EQ(GetFontHandleData(font)->TextureCache, 1);
    const std::vector<uint32_t> before = draw();
    ASSERT_GT(std::count_if(before.begin(), before.end(), [](uint32_t p) { return p != 0; }), 100);

    PlatformPushDisplayLossForTest();
    Pump();

    for (int font : fonts) {
        ASSERT_EQ(IsFontHandleValid(font), 1);
        EXPECT_EQ(GetFontHandleData(font)->TextureCache, 1);
    }
    EXPECT_EQ(draw(), before);
}

TEST_F(DisplayLossTest, WindowModeLossRestoresThroughTheDisplayChange) {
    ASSERT_EQ(StartHardware(true), 0);
    SetGraphRestoreCallback(CountRestore);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    G_D3D_FillBox(0, 0, 10, 10, MakeColorCode(0, 0, 255));
    ASSERT_EQ(BackPixel(3, 3), 0x0000FFu);
    PlatformPushDisplayLossForTest();
    Pump();
    EXPECT_EQ(g_RestoreCalls, 1);
    EXPECT_EQ(GetBackBufferSurface()->IsLost(), DD_OK);
    EXPECT_EQ(BackPixel(3, 3), 0u);
    EXPECT_EQ(G_D3D_FillBox(0, 0, 10, 10, MakeColorCode(255, 0, 0)), 0);
    EXPECT_EQ(BackPixel(3, 3), 0xFF0000u);
}

// The rebuild does not depend on a surface having been lost; with GDI
// presentation requested the DirectDraw object stays.
TEST_F(DisplayLossTest, EveryRestoreRebuildsAndGdiPresentationKeepsTheObject) {
    ASSERT_EQ(StartHardware(false), 0);
    SetGraphRestoreCallback(CountRestore);
    EXPECT_EQ(RestoreGraphicsAfterLoss(), 0);
    EXPECT_EQ(RestoreGraphicsAfterLoss(), 0);
    EXPECT_EQ(g_RestoreCalls, 2);
    EXPECT_EQ(LinesWith("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました"), 2);

    SetGdiPresentMode(1);
    IDirectDraw7* before = GetDirectDrawObject();
    EXPECT_EQ(RestoreGraphicsAfterLoss(), 0);
    EXPECT_EQ(GetDirectDrawObject(), before);
    EXPECT_EQ(g_RestoreCalls, 3);
    EXPECT_NE(D3DLiveRecord(D3D.CurrentDevice), nullptr);
}

TEST_F(DisplayLossTest, SoftwareModeAndStoppedGraphicsRestoreQuietly) {
    EXPECT_EQ(RestoreGraphicsAfterLoss(), 0);  // graphics not started
    EXPECT_EQ(g_RestoreCalls, 0);
    ASSERT_EQ(Start(true), 0);  // software rendering
    SetGraphRestoreCallback(CountRestore);
    EXPECT_EQ(RestoreGraphicsAfterLoss(), 0);
    EXPECT_EQ(g_RestoreCalls, 1);
    EXPECT_EQ(IsSoftwareDrawMode(), 1);
}

}  // namespace
}  // namespace d3d_test
