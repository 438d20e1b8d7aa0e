// Graphics start-up and shutdown: the hardware and software screens, the
// fall-backs a driver's refusals lead to, the fatal ends, the overlay probe
// and the 8-bit palette.
#include "screen_fixture.h"

namespace {

using screen_test::FakeTime;
using screen_test::ScreenTest;

DDSCAPS2 CapsOf(IDirectDrawSurface7* surface) {
    DDSCAPS2 caps{};
    if (surface) surface->GetCaps(&caps);
    return caps;
}

TEST_F(ScreenTest, BeforeAnyModeIsSetTheScreenIs640By480By16) {
    int width = 0, height = 0;
    EXPECT_EQ(GetScreenSize(&width, &height), 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(GetScreenColorBits(), 16);
    EXPECT_EQ(GetScreenSize(nullptr, nullptr), 0);
    int depth = 0;
    EXPECT_EQ(GetScreenSizeAndDepth(nullptr, nullptr, &depth), 0);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(GetScreenSizeAndDepth(nullptr, nullptr, nullptr), 0);  // every pointer may be null
}

TEST_F(ScreenTest, HardwareFullScreenMakesAFlipChainWithWorkSurfacesAndZBuffer) {
    ASSERT_EQ(Start(false, 640, 480, 16, 60, true), 0);
    EXPECT_EQ(IsSoftwareDrawMode(), 0);
    EXPECT_EQ(IsDirectDrawOutputMode(), 1);
    EXPECT_EQ(IsGraphicsStarted(), 1);
    ASSERT_NE(Screen.PrimarySurface, nullptr);
    EXPECT_TRUE(CapsOf(Screen.PrimarySurface).dwCaps & DDSCAPS_FLIP);
    EXPECT_TRUE(CapsOf(Screen.BackSurface).dwCaps & DDSCAPS_BACKBUFFER);
    EXPECT_TRUE(CapsOf(Screen.WorkSurface1).dwCaps & DDSCAPS_SYSTEMMEMORY);
    EXPECT_TRUE(CapsOf(Screen.WorkSurface2).dwCaps & DDSCAPS_SYSTEMMEMORY);
    DDCOLORKEY key{1, 1};
    EXPECT_EQ(Screen.WorkSurface1->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    EXPECT_EQ(key.dwColorSpaceLowValue, 0u);
    ASSERT_NE(Screen.ZBufferSurface, nullptr);
    IDirectDrawSurface7* attached = nullptr;
    DDSCAPS2 z{DDSCAPS_ZBUFFER, 0, 0, 0};
    ASSERT_EQ(Screen.BackSurface->GetAttachedSurface(&z, &attached), DD_OK);
    EXPECT_EQ(attached, Screen.ZBufferSurface);
    attached->Release();
    EXPECT_EQ(Screen.CooperativeFlags, static_cast<int>(DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    EXPECT_EQ(IsDisplayModeChanged(), 1);
    EXPECT_EQ(Screen.ScreenFormatKind, SCREEN_FORMAT_RGB565);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);  // the mode is the screen while it lasts
    // Frame timing on the simulated 60 Hz raster.
    EXPECT_TRUE(Screen.FrameTimeMs == 16 || Screen.FrameTimeMs == 17) << Screen.FrameTimeMs;
    EXPECT_EQ(Screen.RefreshHz, 60);
    EXPECT_EQ(Screen.MinVBlankIntervalMs, (2 * Screen.FrameTimeMs - 4) / 3);

    ShutdownEngine();
    EXPECT_EQ(Screen.DirectDraw, nullptr);
    EXPECT_EQ(Screen.PrimarySurface, nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);  // the desktop is back
}

TEST_F(ScreenTest, AMissingZBufferIsOnlyLogged) {
    profile_.failZBuffer = true;
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    EXPECT_EQ(Screen.ZBufferSurface, nullptr);
    EXPECT_TRUE(HasLine("Ｚバッファの作成に失敗しました"));
}

struct SoftwareCase {
    int bits;
    int format;
    int windowMode;
};

class SoftwareRequest : public ScreenTest, public ::testing::WithParamInterface<SoftwareCase> {};

// Software rendering asked for before start-up: straight to software screens,
// no clipper and no DirectDraw surface.
TEST_P(SoftwareRequest, GraphicsComeUpInSoftwareModeDirectly) {
    const SoftwareCase& c = GetParam();
    SetUseDirect3DForGraphs(0);
    EXPECT_EQ(GetSoftwareRenderRequest(), 1);
    ASSERT_EQ(Start(c.windowMode != 0, 640, 480, c.bits), 0);
    EXPECT_EQ(IsSoftwareDrawMode(), 1);
    EXPECT_EQ(IsDirectDrawOutputMode(), 0);
    EXPECT_NE(GetDirectDrawObject(), nullptr);
    EXPECT_EQ(Screen.ScreenClipper, nullptr);
    EXPECT_EQ(Screen.PrimarySurface, nullptr);
    EXPECT_EQ(Screen.BackSurface, nullptr);
    EXPECT_EQ(Screen.ScreensAreImages, 1);
    ASSERT_EQ(IsMemImgValid(&Screen.BackImage), 1);
    EXPECT_EQ(Screen.BackImage.Base->ImageFormat, c.format);
    EXPECT_EQ(IsMemImgValid(&Screen.ZImage), 1);
    EXPECT_FALSE(HasLine("ソフトウエアレンダリングモードに変更します"));
    EXPECT_FALSE(HasLine("Direct3D 関連の初期化を行います"));
}

INSTANTIATE_TEST_SUITE_P(Depths, SoftwareRequest,
                         ::testing::Values(SoftwareCase{16, MEMIMG_FORMAT_RGB565, 0},
                                           SoftwareCase{32, MEMIMG_FORMAT_XRGB32, 0},
                                           SoftwareCase{16, MEMIMG_FORMAT_RGB565, 1},
                                           SoftwareCase{32, MEMIMG_FORMAT_XRGB32, 1}));

// A full-screen mode the display refuses at start in hardware mode while 640
// x 480 x 16 works: the first start falls back (-2), is taken down, and the
// start is repeated in software mode at 640 x 480 x 16.
TEST_F(ScreenTest, ARefusedFirstModeFallsBackAndRestartsInSoftwareMode) {
    const PlatformDisplayMode refused[] = {{800, 600, 32, -1}, {0, 0, 0, 0}};
    profile_.refusedModes = refused;
    ASSERT_EQ(Start(false, 800, 600, 32, 60, true), 0);
    EXPECT_EQ(IsSoftwareDrawMode(), 1);
    int width = 0, height = 0;
    GetScreenSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(Screen.ScreenColorBits, 16);
    EXPECT_EQ(Screen.RefreshRate, 0);
    const auto lines = LogLines();
    auto fallBack = std::find(lines.begin(), lines.end(), "ソフトウエアレンダリングモードに変更します");
    ASSERT_NE(fallBack, lines.end());
    EXPECT_NE(
        std::find(lines.begin(), fallBack, "\t\t\t画面解像度を変更します... 画面モードの変更に失敗しました"),
        fallBack);
}

// When 640 x 480 x 16 is refused too, the process ends.
TEST_F(ScreenTest, NoModeAtAllAtStartIsFatal) {
    const PlatformDisplayMode refused[] = {{800, 600, 32, -1}, {640, 480, 16, -1}, {0, 0, 0, 0}};
    profile_.refusedModes = refused;
    EXPECT_EXIT(Start(false, 800, 600, 32, 60, true), ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(HasLine("予期せぬ画面モード変更不能現象が起きました"));
    EXPECT_FALSE(HasLine("予期せぬ画面モード変更不能現象が起きました2"));
}

TEST_F(ScreenTest, AWindowLargerThanTheDesktopIsFatal) {
    EXPECT_EXIT(Start(true, 1600, 1200, 32), ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(HasLine("デスクトップ画面のサイズが足りません、ソフトを終了します"));
}

TEST_F(ScreenTest, ARefusedCooperativeLevelIsFatal) {
    profile_.exclusiveLevelResult = DDERR_GENERIC;
    EXPECT_EXIT(Start(false), ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(HasLine("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します"));
}

// A driver that answers the exclusive level with "already set" still sets
// the mode.
TEST_F(ScreenTest, ExclusiveModeAlreadySetStillSetsTheMode) {
    profile_.exclusiveLevelResult = DDERR_EXCLUSIVEMODEALREADYSET;
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    EXPECT_EQ(IsSoftwareDrawMode(), 0);
    EXPECT_EQ(IsDisplayModeChanged(), 1);
}

// A mode refused at the rate asked for is set again without it.
TEST_F(ScreenTest, ARefusedRateIsDropped) {
    const PlatformDisplayMode refused[] = {{640, 480, 32, 75}, {0, 0, 0, 0}};
    profile_.refusedModes = refused;
    ASSERT_EQ(Start(false, 640, 480, 32, 75, true), 0);
    EXPECT_EQ(Screen.RefreshRate, 0);
    EXPECT_EQ(IsSoftwareDrawMode(), 0);
}

TEST_F(ScreenTest, ACreationFailureOfTheDirectDrawObjectIsFatal) {
    profile_.failObjectCreation = true;
    EXPECT_EXIT(Start(true), ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(HasLine("DirectDraw オブジェクトの取得を行います....  オブジェクトの取得に失敗しました"));
    EXPECT_TRUE(HasLine("DirectDrawオブジェクトの作成に失敗しました"));
}

TEST_F(ScreenTest, AClipperFailureIsFatal) {
    profile_.failClipperCreation = true;
    EXPECT_EXIT(Start(true), ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(HasLine("ＤｉｒｅｃｔＤｒａｗＣｌｉｐｐｅｒオブジェクトの作成に失敗しました"));
    EXPECT_TRUE(HasLine("DirectDrawClipperオブジェクトの作成時にエラーが発生しました"));
}

struct OverlayCase {
    const char* name;
    DWORD minStretch, maxStretch;
    bool inVideoMemory, rgb;
    int expectedIndex;
};

class OverlayProbe : public ScreenTest, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(OverlayProbe, FindsTheFirstFormatInVideoMemory) {
    const OverlayCase& c = GetParam();
    profile_.minOverlayStretch = c.minStretch;
    profile_.maxOverlayStretch = c.maxStretch;
    profile_.overlaysInVideoMemory = c.inVideoMemory;
    profile_.rgbOverlays = c.rgb;
    ASSERT_EQ(Start(true), 0);
    EXPECT_EQ(Screen.OverlayFormatIndex, c.expectedIndex);
    const DDPIXELFORMAT* format = GetOverlayPixelFormat();
    if (c.expectedIndex < 0) {
        EXPECT_EQ(format, nullptr);
        EXPECT_TRUE(HasLine("オーバーレイサーフェスは使用しません"));
        return;
    }
    ASSERT_NE(format, nullptr);
    if (c.expectedIndex == 0) {
        EXPECT_EQ(format->dwFourCC, MakeFourCC('U', 'Y', 'V', 'Y'));
    }
    // Below 640 x 400 no overlay is offered.
    Screen.ScreenHeight = 399;
    EXPECT_EQ(GetOverlayPixelFormat(), nullptr);
    Screen.ScreenHeight = 480;
}

INSTANTIATE_TEST_SUITE_P(Drivers, OverlayProbe,
                         ::testing::Values(OverlayCase{"stretching", 1000, 20000, true, false, -1},
                                           OverlayCase{"yuv", 0, 0, true, false, 0},
                                           OverlayCase{"rgb_in_video", 0, 0, false, true, -1},
                                           OverlayCase{"system_memory", 0, 0, false, false, -1}),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ScreenTest, OverlayLogNamesTheFormatFound) {
    profile_.minOverlayStretch = profile_.maxOverlayStretch = 0;
    ASSERT_EQ(Start(true), 0);
    EXPECT_TRUE(HasLine("オーバーレイサーフェスを使用します　　　 UYVY"));
    DDCAPS caps{};
    GetDirectDrawCaps(&caps);
    EXPECT_EQ(caps.dwSize, sizeof(DDCAPS));
}

TEST_F(ScreenTest, ReleasingTheObjectTwiceSaysItIsGone) {
    ASSERT_EQ(Start(true, 640, 480, 32, 60, true), 0);
    EXPECT_EQ(ReleaseDirectDrawObject(), 0);
    EXPECT_EQ(GetDirectDrawObject(), nullptr);
    EXPECT_EQ(ReleaseDirectDrawObject(), 0);
    EXPECT_TRUE(HasLine("既に解放されています"));
    // Brought back with its clipper, so the engine can end normally.
    EXPECT_EQ(RecreateDirectDrawObject(), 0);
    EXPECT_NE(GetDirectDrawObject(), nullptr);
    EXPECT_NE(Screen.ScreenClipper, nullptr);
}

// A second start reports graphics already running instead of failing twice.
TEST_F(ScreenTest, StartingGraphicsAgainIsRefused) {
    ASSERT_EQ(Start(true), 0);
    EXPECT_EQ(StartDirectDrawOrSoftware(Window()), -1);
    EXPECT_EQ(IsGraphicsStarted(), 1);
}

// An 8-bit full screen gets the built-in palette on every surface of the
// flip chain; colour codes are its nearest entries.
TEST_F(ScreenTest, EightBitScreensGetTheBuiltInPalette) {
    ASSERT_EQ(Start(false, 640, 480, 8, 60, true), 0);
    ASSERT_NE(Screen.ScreenPalette, nullptr);
    EXPECT_EQ(Screen.PaletteEntries[0].peRed, 0);
    EXPECT_EQ(Screen.PaletteEntries[255].peRed, 255);
    EXPECT_EQ(Screen.PaletteEntries[255].peBlue, 255);
    for (IDirectDrawSurface7* surface : {Screen.PrimarySurface, Screen.BackSurface}) {
        IDirectDrawPalette* palette = nullptr;
        ASSERT_EQ(surface->GetPalette(&palette), DD_OK);
        EXPECT_EQ(palette, Screen.ScreenPalette);
        palette->Release();
    }
    EXPECT_EQ(MakeColorCode(0, 0, 0), 0u);
    EXPECT_EQ(MakeColorCode(255, 255, 255), 252u);  // the cube's white comes before the last entry
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(RGBFromColorValue(255, &r, &g, &b), 0);
    EXPECT_EQ(r + g + b, 3 * 255);
    EXPECT_EQ(RGBFromColorValue(256, &r, &g, &b), -1);
    // An 8-bit screen keeps the transparent colour it had.
    const uint32_t colour = GetDrawState().TransparentColor;
    SetTransparentColorRGB(1, 2, 3);
    EXPECT_EQ(GetDrawState().TransparentColor, colour);
}

TEST_F(ScreenTest, SoftwareModeReadsItsFormatFromItsOwnScreens) {
    ASSERT_EQ(Start(false, 640, 480, 16), 0);
    ASSERT_EQ(IsSoftwareDrawMode(), 1);
    // GDI output keeps 16 or 32 bits; 16-bit software screens are R5:G6:B5.
    EXPECT_EQ(Screen.ScreenColorFormat.RedMask, 0xF800u);
    EXPECT_EQ(Screen.ScreenFormatKind, SCREEN_FORMAT_XRGB1555);
    EXPECT_EQ(Screen.RefreshHz, 60);
    EXPECT_EQ(Screen.MinVBlankIntervalMs, -1);
}

}  // namespace
