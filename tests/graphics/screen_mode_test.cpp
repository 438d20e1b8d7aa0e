// Screen-mode changes: what SetScreenMode answers, the fall-back chain, the
// pacing between changes, what survives a change, the switch to software
// rendering, and the copy and frame timing measured at each change.
#include "font/font.h"
#include "graphics/screen/screen_timing.h"
#include "screen_fixture.h"

namespace {

using screen_test::FakeTime;
using screen_test::ScreenTest;

int CountLines(const std::string& wanted) {
    int count = 0;
    for (const std::string& line : ScreenTest::LogLines())
        if (line.find(wanted) != std::string::npos) ++count;
    return count;
}

TEST(FrameTiming, RefreshRateFromTheMeanFrameTime) {
    struct Case {
        std::uint64_t meanMicroseconds;
        int hertz;
    };
    // t = 10,000,000 / mean; the rate is t / 10, one more when the tenths are above 5.
    const Case cases[] = {{16667, 60}, {16694, 60}, {16722, 60}, {16807, 59}, {10000, 100}, {20000, 50}};
    for (const Case& c : cases) EXPECT_EQ(RefreshRateFromFrameTimes(c.meanMicroseconds * 4, 4), c.hertz);
    EXPECT_EQ(RefreshRateFromFrameTimes(0, 0), -1);
    EXPECT_EQ(RefreshRateFromFrameTimes(3, 4), -1);  // no time measured: no rate, no division by zero
}

TEST(FrameTiming, ThePeriodIsTheFirstSampleThatComesAgain) {
    const int repeating[] = {16, 17, 16, 17};
    EXPECT_EQ(FirstRepeatedSample(repeating, 4), 16);
    const int late[] = {15, 17, 18, 17};
    EXPECT_EQ(FirstRepeatedSample(late, 4), 17);
    const int distinct[] = {15, 16, 17, 18};
    EXPECT_EQ(FirstRepeatedSample(distinct, 4), -1);
    EXPECT_EQ(MinVBlankIntervalFor(16), 9);
    EXPECT_EQ(MinVBlankIntervalFor(17), 10);
    EXPECT_EQ(MinVBlankIntervalFor(-1), -1);
}

TEST_F(ScreenTest, BeforeStartUpAModeIsOnlyRecorded) {
    EXPECT_EQ(SetScreenMode(800, 600, 32, 75), 0);
    EXPECT_EQ(Screen.ScreenWidth, 800);
    EXPECT_EQ(Screen.RefreshRate, 75);
    EXPECT_EQ(GetScreenColorBits(), 32);
    EXPECT_FALSE(HasLine("画面モードの変更処理を開始します"));
}

// Bad arguments are refused before anything is torn down.
TEST_F(ScreenTest, InvalidModesAreRefusedAndChangeNothing) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    const int changes = CountLines("画面モード変更処理を開始します");
    const int font = CreateFontToHandle(nullptr, 20, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    struct Case {
        int width, height, bits;
    };
    for (const Case& c :
         {Case{640, 480, 24}, Case{640, 480, 15}, Case{0, 480, 32}, Case{640, 0, 32}, Case{-7, 480, 32}})
        EXPECT_EQ(SetScreenMode(c.width, c.height, c.bits, 60), -1)
            << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_EQ(CountLines("画面モード変更処理を開始します"), changes);
    EXPECT_EQ(IsFontHandleValid(font), 1);
    EXPECT_EQ(Screen.ScreenWidth, 640);
}

TEST_F(ScreenTest, AskingForTheModeInForceChangesNothing) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    const int changes = CountLines("画面モード変更処理を開始します");
    EXPECT_EQ(SetScreenMode(640, 480, 32, 60), 0);
    EXPECT_EQ(SetScreenMode(-1, -1, -1, -1), 0);
    EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 0, -1), 0);
    EXPECT_EQ(CountLines("画面モード変更処理を開始します"), changes);
}

TEST_F(ScreenTest, AChangeMakesNewSurfacesAndDropsFontHandles) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    SetStandardFontSizeAndThickness(nullptr, 24, 3);
    const int font = CreateFontToHandle(nullptr, 20, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(SetScreenMode(800, 600, 16, 60), 0);
    EXPECT_EQ(Screen.ScreenWidth, 800);
    EXPECT_EQ(Screen.ScreenColorBits, 16);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(Screen.BackSurface->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.dwWidth, 800u);
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);
    // Fonts do not survive a change; the standard font's settings do.
    EXPECT_EQ(IsFontHandleValid(font), 0);
    EXPECT_EQ(GetFontHandleSize(GetStandardFontHandle()), 24);
    EXPECT_EQ(GetDrawTarget(), MORVEL_SCREEN_FRONT);
}

TEST_F(ScreenTest, ARateTheDriverRefusesIsDroppedAndReported) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    const PlatformDisplayMode refused[] = {{800, 600, 32, 75}, {0, 0, 0, 0}};
    profile_.refusedModes = refused;
    PlatformSetDirectDrawProfile(&profile_);
    EXPECT_EQ(SetScreenMode(800, 600, 32, 75), -1);  // the rate differs
    EXPECT_EQ(Screen.ScreenWidth, 800);
    EXPECT_EQ(Screen.RefreshRate, 0);
}

TEST_F(ScreenTest, ARefusedModeFallsBackToThePreviousOneThenTo640By480By16) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    const PlatformDisplayMode refused[] = {{1024, 768, 32, -1}, {0, 0, 0, 0}};
    profile_.refusedModes = refused;
    PlatformSetDirectDrawProfile(&profile_);
    EXPECT_EQ(SetScreenMode(1024, 768, 32, 60), -1);
    EXPECT_EQ(Screen.ScreenWidth, 640);
    EXPECT_EQ(Screen.ScreenColorBits, 32);
    EXPECT_EQ(Screen.RefreshRate, 60);

    const PlatformDisplayMode both[] = {{1024, 768, 32, -1}, {640, 480, 32, -1}, {0, 0, 0, 0}};
    profile_.refusedModes = both;
    PlatformSetDirectDrawProfile(&profile_);
    EXPECT_EQ(SetScreenMode(1024, 768, 32, 60), -2);
    EXPECT_EQ(Screen.ScreenWidth, 640);
    EXPECT_EQ(Screen.ScreenColorBits, 16);
    EXPECT_EQ(Screen.RefreshRate, 0);
}

// The driver refuses the mode asked for, the previous mode and 640 x 480 x 16.
void ChangeToAModeNothingAccepts(PlatformDirectDrawProfile* profile) {
    static const PlatformDisplayMode refused[] = {
        {1024, 768, 32, -1}, {640, 480, 32, -1}, {640, 480, 16, -1}, {0, 0, 0, 0}};
    profile->refusedModes = refused;
    PlatformSetDirectDrawProfile(profile);
    SetScreenMode(1024, 768, 32, 60);
}

TEST_F(ScreenTest, NoModeAtAllAfterStartUpIsFatal) {
    EXPECT_EXIT(
        {
            if (Start(false, 640, 480, 32, 60, true) != 0) std::exit(1);
            ChangeToAModeNothingAccepts(&profile_);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_TRUE(HasLine("予期せぬ画面モード変更不能現象が起きました2"));
}

// Changes within two seconds of each other are 2,060 ms apart.
TEST_F(ScreenTest, QuickChangesArePaced) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    const int first = Screen.LastModeChangeTime;
    FakeTime::Sleeps.clear();
    ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
    ASSERT_FALSE(FakeTime::Sleeps.empty());
    const DWORD pause = FakeTime::Sleeps.front();
    EXPECT_GT(pause, 60u);
    EXPECT_LE(pause, 2060u);
    EXPECT_GE(Screen.LastModeChangeTime - first, 2060);

    FakeTime::Now += 3'000'000;  // three seconds later: the short pause only
    FakeTime::Sleeps.clear();
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
    EXPECT_EQ(FakeTime::Sleeps.front(), 60u);
}

// Without the display object a change after start-up fails cleanly and
// leaves the mode as it was.
TEST_F(ScreenTest, AChangeWithoutTheDisplayObjectFails) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    ReleaseDirectDrawObject();
    EXPECT_EQ(SetScreenMode(800, 600, 32, 60), -1);
    EXPECT_EQ(Screen.ScreenWidth, 640);
    RecreateDirectDrawObject();
}

TEST_F(ScreenTest, SoftwareRenderingHasNoWayBack) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    EXPECT_EQ(SetUseHardwareRendering(0), 0);
    EXPECT_EQ(IsSoftwareDrawMode(), 1);
    EXPECT_EQ(IsDirectDrawOutputMode(), 0);
    EXPECT_EQ(Screen.PrimarySurface, nullptr);
    EXPECT_EQ(IsMemImgValid(&Screen.BackImage), 1);
    EXPECT_EQ(GetDrawTarget(), MORVEL_SCREEN_BACK);  // the target chosen before is chosen again
    EXPECT_EQ(SetUseHardwareRendering(1), 0);
    EXPECT_EQ(IsSoftwareDrawMode(), 1);
}

// In software mode a full-screen change goes through the display settings.
TEST_F(ScreenTest, SoftwareFullScreenChangesGoThroughTheDisplaySettings) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60), 0);
    ASSERT_EQ(IsSoftwareDrawMode(), 1);
    EXPECT_EQ(SetScreenMode(800, 600, 32, 0), 0);
    const auto calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ChangeDisplaySettings 800x600x32@0"), calls.end());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(IsDisplayModeChanged(), 1);
}

TEST_F(ScreenTest, WindowModeCanBeLeftAndTakenAgain) {
    ASSERT_EQ(Start(true, 640, 480, 32, 60, true), 0);
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(Screen.CooperativeFlags, static_cast<int>(DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
    EXPECT_EQ(IsDisplayModeChanged(), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(Screen.CooperativeFlags, static_cast<int>(DDSCL_NORMAL));
    EXPECT_EQ(IsDisplayModeChanged(), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    RECT client{};
    GetClientRect(Window(), &client);
    EXPECT_EQ(client.right, 640);
}

// A raster that never reaches its blank: the frame timing gives up after a
// bounded time instead of hanging, and so do the vertical-blank waits.
TEST_F(ScreenTest, AStuckRasterDoesNotHangTheEngine) {
    profile_.rasterStuck = true;
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    EXPECT_EQ(Screen.FrameTimeMs, -1);
    EXPECT_EQ(Screen.MinVBlankIntervalMs, -1);
    EXPECT_EQ(Screen.RefreshHz, 60);  // the display's own answer
    EXPECT_TRUE(HasLine("１フレームの時間を正常に取得できませんでした"));
    EXPECT_EQ(WaitVerticalBlanks(0), 0);
    EXPECT_EQ(WaitVerticalBlanks(1), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    EXPECT_EQ(PresentScreen(), 0);
}

TEST_F(ScreenTest, EqualCopyTimesChooseGdi) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    // The fake clock moves the same for both copies.
    EXPECT_EQ(Screen.BitBltPreferred, 1);
    EXPECT_TRUE(HasLine("サーフェス間転送には BitBlt を使用します"));
}

}  // namespace
