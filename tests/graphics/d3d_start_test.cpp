// Direct3D start-up through whole engine starts: the device, Z-buffer and
// texture format choices and their logs, the vectors of start-ups that fail,
// ending twice, and the release and return around a display loss.
#include "d3d_fixture.h"

namespace d3d_test {
namespace {

TEST_F(Direct3DScreenTest, HardwareStartMakesTheDeviceOnTheFrontBuffer) {
    // Default start: a 32-bit screen with every device and format offered.
    ASSERT_EQ(StartHardware(), 0);
    EXPECT_EQ(Screen.SoftwareDrawMode, 0);
    ASSERT_NE(D3D.Direct3D, nullptr);
    EXPECT_EQ(D3D.Started, 1);
    // The T&L HAL device is chosen when the profile offers it.
    EXPECT_TRUE(D3D.DeviceDesc.deviceGUID == IID_IDirect3DTnLHalDevice);
    const D3DDeviceData& rec = Current();
    EXPECT_EQ(rec.InUse, 1);
    ASSERT_NE(rec.Device, nullptr);
    EXPECT_EQ(rec.DefaultRenderTarget, GetFrontBufferSurface());
    EXPECT_EQ(D3D.MinTextureSize, 1);
    EXPECT_EQ(D3D.MaxTextureSize, 2048);
    // Both capture method entries start at -1, meaning not yet chosen.
    EXPECT_EQ(D3D.CaptureMethodCache[0], -1);
    EXPECT_EQ(D3D.CaptureMethodCache[1], -1);
    EXPECT_EQ(D3D.ZBufferFormat.dwZBufferBitDepth, 16u);
    // Start-up ends with the front screen selected: its surface is the target.
    EXPECT_EQ(rec.RenderTarget, GetFrontBufferSurface());
    EXPECT_EQ(D3D.EndSceneAfterEachDraw, 1);
    EXPECT_TRUE(HasLine("ハードウエアＴ＆Ｌデバイスを発見しました"));
    // With the device up, graph management makes texture graphs.
    EXPECT_TRUE(HasLine("３Ｄグラフィック描画機能を使用します"));
    // Slots: 16-bit R5G6B5, 32-bit X8R8G8B8, the alpha formats, and the copies.
    const int depths[9] = {16, 32, 16, 32, 16, 32, 16, 32, 32};
    // Slots 2 and 3 hold 4-bit and 8-bit alpha, slot 4 a 1-bit alpha 16-bit format, slot 5 8-bit
    // alpha, slots 6 and 7 none, and slot 8 a 32-bit 8-bit alpha copy.
    const uint32_t alphas[9] = {0, 0, 0xF000, 0xFF000000, 0x8000, 0xFF000000, 0, 0, 0xFF000000};
    for (int slot = 0; slot < 9; ++slot) {
        EXPECT_EQ(G_D3D_GetTextureColorFormat(slot)->ColorBitDepth, depths[slot]) << slot;
        EXPECT_EQ(G_D3D_GetTextureColorFormat(slot)->AlphaMask, alphas[slot]) << slot;
    }
    // 0xF800 is the red mask of R5G6B5, the 16-bit format the default screen uses.
    EXPECT_EQ(G_D3D_GetTextureColorFormat(0)->RedMask, 0xF800u);
    // Index 9 is past the nine slots, so the lookup gives null.
    EXPECT_EQ(G_D3D_GetTexturePixelFormat(9), nullptr);

    // Starting again is refused; ending twice fails the second time.
    EXPECT_EQ(G_D3D_Initialize(), -1);
    EXPECT_EQ(G_D3D_Terminate(), 0);
    EXPECT_EQ(D3D.Started, 0);
    EXPECT_EQ(G_D3D_Terminate(), -1);
    EXPECT_TRUE(HasLine("Direct3D 関連の終了処理は正常に終了しました"));
}

// Graph formats choose their texture format slot.
TEST_F(Direct3DScreenTest, GraphFormatsPickTheirSlot) {
    struct Case {
        int alpha, drawValid, test, bits, slot;
    } cases[] = {
        {0, 0, 0, 16, 0}, {0, 0, 0, 32, 1}, {1, 0, 0, 16, 2}, {1, 0, 1, 32, 3}, {0, 0, 1, 16, 4},
        {0, 0, 1, 24, 5}, {0, 1, 0, 16, 6}, {0, 1, 0, 32, 7}, {1, 1, 0, 16, 8}, {0, 1, 1, 16, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(G_D3D_TextureFormatIndex(c.alpha, c.drawValid, c.test, c.bits), c.slot);
}

// Start-ups that do not get a device: each logs why, and graphics come up
// in software mode instead.
TEST_F(Direct3DScreenTest, StartUpsWithoutAUsableDeviceFallBackToSoftware) {
    struct Case {
        const char* name;
        void (*narrow)(PlatformDirect3DProfile&);
        int bits;
        const char* line;
    } cases[] = {
        {"8-bit screen", [](PlatformDirect3DProfile&) {}, 8,
         "現在の画面モードで使用できる描画デバイスが見つかりませんでした"},
        {"software device only",
         [](PlatformDirect3DProfile& p) { p.rgbDevice = true, p.halDevice = p.tnlDevice = false; }, 32,
         "現在の画面モードで使用できる描画デバイスが見つかりませんでした"},
        {"16-bit rendering only", [](PlatformDirect3DProfile& p) { p.renderDepths = DDBD_16; }, 32,
         "現在の画面モードで使用できる描画デバイスが見つかりませんでした"},
        {"only a 32-bit texture format",
         [](PlatformDirect3DProfile& p) { p.sixteenBitRgb = p.alphaFormats = false; }, 32,
         "使用可能なテクスチャフォーマットが見つかりませんでした"},
        {"device creation fails", [](PlatformDirect3DProfile& p) { p.failCreateDevice = true; }, 32,
         "３Ｄデバイスの作成に失敗しました"},
        {"no Direct3D at all", [](PlatformDirect3DProfile& p) { p.offered = false; }, 32,
         "Direct3Dオブジェクトの作成に失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the default profile and narrows only one capability.
        d3dProfile_ = PlatformDefaultDirect3DProfile();
        c.narrow(d3dProfile_);
        // The start still succeeds: losing the device only switches graphics to software.
        ASSERT_EQ(StartHardware(false, c.bits), 0);
        EXPECT_TRUE(HasLine(c.line));
        EXPECT_TRUE(HasLine("ソフトウエアレンダリングモードに変更します"));
        EXPECT_EQ(Screen.SoftwareDrawMode, 1);
        EXPECT_EQ(D3D.Direct3D, nullptr);
        // Shuts down and resets the engine globals so the next case starts from nothing.
        ShutdownEngine();
        EngineLife = EngineLifeState{};
        Screen = ScreenState{};
        GraphManagerStarted = 0;
    }
}

// A 24-bit screen finds no device either.
TEST_F(Direct3DScreenTest, OnlySixteenAndThirtyTwoBitScreensFindADevice) {
    ASSERT_EQ(StartHardware(), 0);
    ASSERT_EQ(G_D3D_Terminate(), 0);
    // Changes only the recorded screen depth, so Initialize runs again without restarting the
    // engine.
    Screen.ScreenColorBits = 24;
    EXPECT_EQ(G_D3D_Initialize(), -1);
    EXPECT_EQ(D3D.Direct3D, nullptr);
    Screen.ScreenColorBits = 32;
    EXPECT_EQ(G_D3D_Initialize(), 0);
}

TEST_F(Direct3DScreenTest, DeviceAndFormatChoices) {
    struct Case {
        const char* name;
        void (*narrow)(PlatformDirect3DProfile&);
        bool screen555;
        int bits;
        uint32_t slot0Red;     // red mask of the 16-bit slot
        bool alphaSlotsEmpty;  // slots 2 to 5 and 8
        int minSize, maxSize;
        const char* line;  // a line the start logs, or null
    } cases[] = {
        // The first of two 16-bit formats stays unless the second is the screen's.
        {"565 screen, 555 first", [](PlatformDirect3DProfile& p) { p.x555First = true; }, false, 16, 0xF800,
         false, 1, 2048, nullptr},
        {"555 screen, 565 first", [](PlatformDirect3DProfile&) {}, true, 16, 0x7C00, false, 1, 2048, nullptr},
        {"32-bit screen, 555 first", [](PlatformDirect3DProfile& p) { p.x555First = true; }, false, 32,
         0x7C00, false, 1, 2048, nullptr},
        {"no alpha formats", [](PlatformDirect3DProfile& p) { p.alphaFormats = false; }, false, 32, 0xF800,
         true, 1, 2048, nullptr},
        {"sizes of 0",
         [](PlatformDirect3DProfile& p) {
             // With every limit 0, the sizes fall back to 32 and 256 and the start logs them.
             p.minTextureWidth = p.minTextureHeight = p.maxTextureWidth = p.maxTextureHeight = 0;
         },
         false, 32, 0xF800, false, 32, 256, "テクスチャ最大幅:256 最小幅:32 "},
        {"smaller of width and height",
         [](PlatformDirect3DProfile& p) {
             // The smaller of the width and height limits wins on each end: min(8,4) = 4 and
             // min(512,1024) = 512.
             p.minTextureWidth = 8, p.minTextureHeight = 4, p.maxTextureWidth = 512,
             p.maxTextureHeight = 1024;
         },
         false, 32, 0xF800, false, 4, 512, nullptr},
        {"no Z format", [](PlatformDirect3DProfile& p) { p.zBufferFormat = false; }, false, 32, 0xF800, false,
         1, 2048, "使用可能なＺバッファが見つかりませんでした"},
        {"HAL only", [](PlatformDirect3DProfile& p) { p.tnlDevice = false; }, false, 32, 0xF800, false, 1,
         2048, "ＨＡＬデバイスを発見しました"},
        {"two blend stages", [](PlatformDirect3DProfile& p) { p.blendStages = 2; }, false, 32, 0xF800, false,
         1, 2048,
         "使用可能テクスチャステージが 4 以下なので DrawBlendGraph は正常に機能しない可能性があります"},
        {"square only", [](PlatformDirect3DProfile& p) { p.squareOnly = true; }, false, 32, 0xF800, false, 1,
         2048, "描画制限: D_D3DPTEXTURECAPS_POW2 = 1  D_D3DPTEXTURECAPS_SQUAREONLY = 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d3dProfile_ = PlatformDefaultDirect3DProfile();
        c.narrow(d3dProfile_);
        // Chooses the screen's own 16-bit layout for the 555 cases.
        profile_.sixteenBitsAre555 = c.screen555;
        ASSERT_EQ(StartHardware(false, c.bits), 0);
        ASSERT_NE(D3D.Direct3D, nullptr);
        EXPECT_EQ(G_D3D_GetTextureColorFormat(0)->RedMask, c.slot0Red);
        for (int slot : {2, 3, 4, 5, 8})
            EXPECT_EQ(G_D3D_GetTextureColorFormat(slot)->ColorBitDepth == 0, c.alphaSlotsEmpty) << slot;
        EXPECT_EQ(D3D.MinTextureSize, c.minSize);
        EXPECT_EQ(D3D.MaxTextureSize, c.maxSize);
        if (c.line) {
            EXPECT_TRUE(HasLine(c.line));
        }
        ShutdownEngine();
        EngineLife = EngineLifeState{};
        Screen = ScreenState{};
        GraphManagerStarted = 0;
        // Restores the DirectDraw profile as well, since screen555 changed it.
        profile_ = PlatformDefaultDirectDrawProfile();
    }
}

// Around a display loss the object and device go and come back; the
// record keeps its cached state and the device gets it again.
TEST_F(Direct3DScreenTest, ReleaseAndRestoreKeepTheCachedState) {
    ASSERT_EQ(StartHardware(false), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    const int record = D3D.CurrentDevice;
    // Caches blend, filter, Z function, cull and shade states on the record, so the test can check
    // they outlive the release.
    G_D3D_SetBlendMode(record, 2, 1, 0);
    G_D3D_DeviceSetTextureFilter(record, 1);
    G_D3D_SetZFunc(record, D3DCMP_GREATER);
    G_D3D_SetCullMode(record, 1);
    G_D3D_SetShadeMode(record, D3DSHADE_GOURAUD);
    G_D3D_ApplyBlendState(record);

    // The release drops the object and the device but keeps the record in use and Direct3D still
    // started.
    ASSERT_EQ(G_D3D_ReleaseDirect3D(), 0);
    EXPECT_EQ(D3D.Direct3D, nullptr);
    EXPECT_EQ(Current().Device, nullptr);
    EXPECT_EQ(Current().InUse, 1);
    EXPECT_EQ(D3D.Started, 1);
    EXPECT_TRUE(HasLine("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました"));
    // A second release also returns 0 and only logs that the object is already gone.
    EXPECT_EQ(G_D3D_ReleaseDirect3D(), 0);
    EXPECT_TRUE(HasLine("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています"));
    // Operations on the released record do nothing.
    EXPECT_EQ(G_D3D_SetZFunc(record, D3DCMP_LESS), -1);
    EXPECT_EQ(G_D3D_FlushCurrentDevice(), -1);

    // Starts recording here, so the SetRenderState count covers only the restore.
    Record();
    ASSERT_EQ(G_D3D_RestoreAfterLoss(), 0);
    ASSERT_NE(Current().Device, nullptr);
    EXPECT_EQ(Current().DefaultRenderTarget, GetFrontBufferSurface());
    EXPECT_EQ(Current().RenderTarget, GetBackBufferSurface());
    EXPECT_EQ(Current().BlendMode, 2);
    EXPECT_EQ(Current().FilterMode, 1);
    EXPECT_EQ(Current().ZFunc, int(D3DCMP_GREATER));
    EXPECT_EQ(Current().Cull, 1);
    EXPECT_EQ(Current().ShadeMode, int(D3DSHADE_GOURAUD));
    // The new device was told the cached states.
    DWORD value = 0;
    Current().Device->GetRenderState(D3DRENDERSTATE_ZFUNC, &value);
    EXPECT_EQ(value, DWORD(D3DCMP_GREATER));
    Current().Device->GetRenderState(D3DRENDERSTATE_CULLMODE, &value);
    // A cached cull mode of 1 is sent to the device as D3DCULL_CCW.
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    Current().Device->GetRenderState(D3DRENDERSTATE_DESTBLEND, &value);
    // Blend mode 2 sets the destination blend to ONE.
    EXPECT_EQ(value, DWORD(D3DBLEND_ONE));
    IDirectDrawSurface7* target = nullptr;
    Current().Device->GetRenderTarget(&target);
    EXPECT_EQ(target, GetBackBufferSurface());
    // GetRenderTarget hands back a COM reference, which the test must release.
    if (target) target->Release();
    EXPECT_GT(CountCalls("SetRenderState"), 10);
    // Restoring again returns 0 and only logs that the object already exists.
    EXPECT_EQ(G_D3D_RestoreAfterLoss(), 0);
    EXPECT_TRUE(HasLine("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されていますn"));
}

TEST_F(Direct3DScreenTest, RestoreWithoutAStartDoesNothing) {
    // With nothing started, a restore succeeds without doing anything, but release, terminate and
    // creating a record all fail.
    EXPECT_EQ(G_D3D_RestoreAfterLoss(), 0);
    EXPECT_EQ(G_D3D_ReleaseDirect3D(), -1);
    EXPECT_EQ(G_D3D_Terminate(), -1);
    EXPECT_EQ(G_D3D_CreateDeviceRecord(nullptr), -1);
}

}  // namespace
}  // namespace d3d_test
