// Presentation in each mode: which display calls a present makes, what the
// window then shows, the repaint of the window, the software front screen's
// rectangle copies, the vertical-blank waits and the temporary primary.
#include <functional>

#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/surface_data.h"
#include "screen_fixture.h"
#include "softrender/draw/memimg_transfer.h"
#include "test_pattern.h"

namespace {

using screen_test::FakeTime;
using screen_test::ScreenTest;

// The window's picture must be the test pattern, each pixel scale times.
::testing::AssertionResult ShowsPattern(HWND window, int scale) {
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    if (!PlatformReadWindowPicture(window, &rgb, &width, &height))
        return ::testing::AssertionFailure() << "no picture";
    if (width != 640 * scale || height != 480 * scale)
        return ::testing::AssertionFailure() << "picture of " << width << " x " << height;
    if (const char* dump = std::getenv("MORVEL_DUMP_PICTURES"))
        test_pattern::WritePpm(std::string(dump) + "/window.ppm", rgb, width, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rgb[static_cast<std::size_t>(y) * width + x] != test_pattern::Rgb(x / scale, y / scale))
                ++wrong;
    if (wrong) return ::testing::AssertionFailure() << wrong << " pixels differ";
    return ::testing::AssertionSuccess();
}

// The calls without the vertical-blank waits, which depend on where in a
// frame the present falls.
std::vector<std::string> BlitsOnly(const std::vector<std::string>& calls) {
    std::vector<std::string> blits;
    for (const std::string& call : calls)
        if (call.rfind("WaitForVerticalBlank", 0) != 0) blits.push_back(call);
    return blits;
}

std::string ClientRectText(HWND window, int scale) {
    RECT client{};
    GetWindowClientScreenRect(&client);
    (void)window;
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", client.left, client.top, client.left + 640 * scale,
                  client.top + 480 * scale);
    return text;
}

TEST_F(ScreenTest, SoftwareModeShowsTheBackScreenInTheWindow) {
    ASSERT_EQ(Start(true), 0);
    ASSERT_EQ(IsSoftwareDrawMode(), 1);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    test_pattern::Draw();
    const int presents = PlatformWindowPresentCount(Window());
    const uint64_t flips = GetFlipCounter();
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), presents + 1);
    EXPECT_EQ(GetFlipCounter(), flips + 1);
    EXPECT_EQ(Screen.FrontScreenStale, 1);
    EXPECT_TRUE(ShowsPattern(Window(), 1));
}

// A present of a picture that did not change draws nothing; once the
// window system has lost what the window showed, it is drawn again.
class UnchangedPresent : public ScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnchangedPresent, DrawsNothingUntilTheWindowIsExposed) {
    const bool hardware = GetParam();
    ASSERT_EQ(Start(true, 640, 480, 32, 60, hardware), 0);
    SetVerticalBlankWaitFlag(0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    test_pattern::Draw();
    const int before = PlatformWindowPresentCount(Window());
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), before + 1);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), before + 1) << "the same picture again";
    PlatformPushExposeForTest(Window());
    ProcessEngineMessages();
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_GT(PlatformWindowPresentCount(Window()), before + 1) << "after an expose";
    const int shown = PlatformWindowPresentCount(Window());
    // One pixel changed is drawn.
    DrawLineSegment(639, 479, 640, 479, MakeColorCode(1, 2, 3), 1);
    ASSERT_EQ(PresentScreen(), 0);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), shown + 1);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
    EXPECT_EQ(rgb[479 * 640 + 639], 0x010203u);
}

INSTANTIATE_TEST_SUITE_P(Modes, UnchangedPresent, ::testing::Values(false, true));

TEST_F(ScreenTest, SoftwareModeAtWindowScaleTwoStretchesThePicture) {
    ASSERT_EQ(Start(true, 640, 480, 32, 60, false, 2.0), 0);
    RECT client{};
    GetClientRect(Window(), &client);
    ASSERT_EQ(client.right, 1280);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    test_pattern::Draw();
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_TRUE(ShowsPattern(Window(), 2));
}

TEST_F(ScreenTest, SixteenBitSoftwareScreenIsConvertedForTheDesktop) {
    ASSERT_EQ(Start(true, 640, 480, 16), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    DrawLineSegment(0, 0, 640, 0, MakeColorCode(255, 0, 0), 1);
    DrawLineSegment(0, 1, 640, 1, MakeColorCode(0, 255, 0), 1);
    PresentScreen();
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
    EXPECT_EQ(rgb[0], 0xFF0000u);
    EXPECT_EQ(rgb[640], 0x00FF00u);
    EXPECT_EQ(rgb[1280], 0u);
}

// The rows of the present table: which call a present makes in each mode.
TEST_F(ScreenTest, FullScreenHardwarePresentFlips) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    FakeTime::Sleeps.clear();
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Flip 0x1"});
    EXPECT_EQ(FakeTime::Sleeps, std::vector<DWORD>{1});

    // Without the vertical-blank wait: no sync, no sleep.
    PlatformClearDirectDrawCalls();
    FakeTime::Sleeps.clear();
    SetVerticalBlankWaitFlag(0);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Flip 0x9"});
    EXPECT_TRUE(FakeTime::Sleeps.empty());
}

TEST_F(ScreenTest, FullScreenFlipShowsTheBackBuffer) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = MakeColorCode(0, 128, 255);
    RECT box = {10, 20, 30, 40};
    ASSERT_EQ(GetBackBufferSurface()->Blt(&box, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    PresentScreen();
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
    ASSERT_EQ(width, 640);
    EXPECT_EQ(rgb[20 * 640 + 10], 0x0080FFu);
    EXPECT_EQ(rgb[39 * 640 + 29], 0x0080FFu);
    EXPECT_EQ(rgb[40 * 640 + 30], 0u);
}

// A full-screen window that the window system leaves at a size of its own
// (no window manager carries the request out) shows the whole picture,
// fitted to that size and centred in it, in the part of the renderer's
// output that the window really shows; the rest is black.
struct FitCase {
    bool hardware;
    int windowWidth, windowHeight;
    int x, y, width, height;  // where the whole picture must show
};

class FullScreenFit : public ScreenTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FullScreenFit, ShowsTheWholePictureInTheSizeTheWindowReallyHas) {
    const FitCase& c = GetParam();
    ASSERT_EQ(Start(false, 640, 480, 32, 60, c.hardware), 0);
    PlatformSetWindowSystemSizeForTest(Window(), c.windowWidth, c.windowHeight);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    test_pattern::Draw();
    ASSERT_EQ(PresentScreen(), 0);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowOutput(Window(), &rgb, &width, &height));
    PlatformSetWindowSystemSizeForTest(Window(), 0, 0);
    ASSERT_GT(width, c.windowWidth) << "SDL takes the window for larger than it is";
    ASSERT_GT(height, c.windowHeight);
    if (const char* dump = std::getenv("MORVEL_DUMP_PICTURES"))
        test_pattern::WritePpm(std::string(dump) + "/full_screen_fit.ppm", rgb, width, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
            const std::uint32_t got = rgb[static_cast<std::size_t>(y) * width + x];
            bool right = !inside && got == 0;
            // A scaled picture is sampled at the nearest pixel: each output
            // pixel is one of the pattern's pixels at or just after its place.
            const int px = (x - c.x) * 640 / c.width, py = (y - c.y) * 480 / c.height;
            for (int dy = 0; dy <= 1 && inside && !right; ++dy)
                for (int dx = 0; dx <= 1 && !right; ++dx)
                    right = got == test_pattern::Rgb(std::min(px + dx, 639), std::min(py + dy, 479));
            if (!right) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "pixels of an output of " << width << " x " << height;
}

INSTANTIATE_TEST_SUITE_P(Windows, FullScreenFit,
                         ::testing::Values(FitCase{true, 640, 480, 0, 0, 640, 480},
                                           FitCase{false, 640, 480, 0, 0, 640, 480},
                                           FitCase{true, 800, 480, 80, 0, 640, 480},
                                           FitCase{false, 320, 300, 0, 30, 320, 240}));

TEST_F(ScreenTest, WindowModeHardwarePresentCopiesToTheClientArea) {
    ASSERT_EQ(Start(true, 640, 480, 32, 60, true), 0);
    ASSERT_EQ(IsSoftwareDrawMode(), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(BlitsOnly(Calls()), std::vector<std::string>{"Blt primary " + ClientRectText(Window(), 1) +
                                                           " <- 0,0,640,480 0x1000000"});
}

TEST_F(ScreenTest, FullScreenWithGdiPresentationCopiesOntoTheWholePrimary) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    SetGdiPresentMode(1);
    PlatformClearDirectDrawCalls();
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(BlitsOnly(Calls()),
              std::vector<std::string>{"Blt primary 0,0,640,480 <- 0,0,640,480 0x1000000"});
}

TEST_F(ScreenTest, DrawingOnTheFrontScreenPresentsByWaitingOneBlank) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    const uint64_t flips = GetFlipCounter();
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(GetFlipCounter(), flips + 1);
}

// WM_PAINT at window scale 2: the paint rectangle 100, 100, 300, 200 copies
// source 50, 50, 150, 100 to the client position plus the rectangle, with
// the vertical-blank wait off for the repaint.
TEST_F(ScreenTest, RepaintAtScaleTwoCopiesTheRectanglesPart) {
    ASSERT_EQ(Start(true, 640, 480, 32, 60, true, 2.0), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    PresentScreen();
    RECT client{};
    GetWindowClientScreenRect(&client);
    PlatformClearDirectDrawCalls();
    RECT damaged = {100, 100, 300, 200};
    InvalidateRect(Window(), &damaged, FALSE);
    SendMessageA(Window(), WM_PAINT, 0, 0);
    char expected[96];
    std::snprintf(expected, sizeof expected, "Blt primary %d,%d,%d,%d <- 50,50,150,100 0x1000000",
                  client.left + 100, client.top + 100, client.left + 300, client.top + 200);
    // The repaint does not wait for the vertical blank.
    EXPECT_EQ(Calls(), std::vector<std::string>{expected});
    EXPECT_EQ(GetWaitVSyncFlag(), 1);

    // The whole back screen lands on 1280 x 960 at the client position.
    PlatformClearDirectDrawCalls();
    PresentScreen();
    EXPECT_EQ(BlitsOnly(Calls()), std::vector<std::string>{"Blt primary " + ClientRectText(Window(), 2) +
                                                           " <- 0,0,640,480 0x1000000"});
}

TEST_F(ScreenTest, SoftwareRepaintBringsBackTheDamagedRectangle) {
    ASSERT_EQ(Start(true, 640, 480, 32, 60, false, 2.0), 0);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    test_pattern::Draw();
    PresentScreen();
    // Spoil the window's picture, then let the repaint mend a part of it.
    std::vector<std::uint32_t> before;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &before, &width, &height));
    ClearDrawTarget();
    PresentScreen();
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    test_pattern::Draw();
    RECT damaged = {100, 100, 300, 200};
    InvalidateRect(Window(), &damaged, FALSE);
    SendMessageA(Window(), WM_PAINT, 0, 0);
    std::vector<std::uint32_t> after;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &after, &width, &height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 100 && x < 300 && y >= 100 && y < 200;
            const std::uint32_t want = inside ? test_pattern::Rgb(x / 2, y / 2) : 0u;
            ASSERT_EQ(after[static_cast<std::size_t>(y) * width + x], want) << x << "," << y;
        }
}

TEST_F(ScreenTest, PresentScreenRectCopiesOneRectangleOfTheFrontScreen) {
    ASSERT_EQ(Start(true), 0);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    // Lines on the front screen reach the window one rectangle at a time.
    FillMemImg(&Screen.FrontImage, nullptr, 0x00FFFFFF);
    const int presents = PlatformWindowPresentCount(Window());
    RECT outside = {700, 10, 800, 20};
    EXPECT_EQ(PresentScreenRect(&outside), 0);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), presents);
    RECT rect = {10, 20, 30, 40};
    EXPECT_EQ(PresentScreenRect(&rect), 0);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 20 && y < 40;
            ASSERT_EQ(rgb[static_cast<std::size_t>(y) * width + x], inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
}

TEST_F(ScreenTest, FrontScreenLinesShowAtOnce) {
    ASSERT_EQ(Start(true), 0);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    const int presents = PlatformWindowPresentCount(Window());
    DrawLineSegment(5, 7, 50, 7, MakeColorCode(255, 255, 0), 1);
    EXPECT_EQ(PlatformWindowPresentCount(Window()), presents + 1);
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
    EXPECT_EQ(rgb[7 * 640 + 5], 0xFFFF00u);
    EXPECT_EQ(rgb[7 * 640 + 49], 0xFFFF00u);
    EXPECT_EQ(rgb[7 * 640 + 50], 0u);
}

// Each draw on the front screen shows its rectangle at once; the rectangle of
// a wide line (a polygon) and of a turned graph is worked out only then.
TEST_F(ScreenTest, FrontScreenDrawsShowTheirRectangleAtOnce) {
    ASSERT_EQ(Start(true), 0);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    const int graph = MakeEmptyGraph(16, 16, 1);
    ASSERT_NE(graph, -1);
    const Surface2DRecord* piece = Surface2Ds.Find(GetGraphRecord(graph)->PieceHandles[0]);
    SurfaceDataRecord* pixels = piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
    ASSERT_TRUE(pixels && pixels->MemImgBacked);
    FillMemImg(&pixels->Image, nullptr, 0x000000FF);  // blue
    FillMemImg(&Screen.FrontImage, nullptr, 0x00FFFFFF);
    RECT whole = {0, 0, 640, 480};
    ASSERT_EQ(PresentScreenRect(&whole), 0);
    const unsigned yellow = MakeColorCode(255, 255, 0);
    const struct {
        const char* what;
        std::function<int()> draw;
        int x, y;
        std::uint32_t want;
    } cases[] = {
        // Vertex colours over the white texture: 255 gives 254.
        {"wide line", [&] { return DrawLineSegment(20, 100, 80, 130, yellow, 5); }, 50, 115, 0xFEFE00},
        {"graph", [&] { return DrawGraphAt(200, 200, graph, 0); }, 207, 207, 0x0000FF},
        {"turned graph", [&] { return DrawGraphRotated(300, 300, 1.0, 0.5, graph, 0, 0); }, 300, 300,
         0x0000FF},
    };
    for (const auto& c : cases) {
        const int presents = PlatformWindowPresentCount(Window());
        EXPECT_EQ(c.draw(), 0) << c.what;
        EXPECT_EQ(PlatformWindowPresentCount(Window()), presents + 1) << c.what;
        std::vector<std::uint32_t> rgb;
        int width = 0, height = 0;
        ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
        EXPECT_EQ(rgb[static_cast<std::size_t>(c.y) * width + c.x], c.want) << c.what;
        EXPECT_EQ(rgb[5 * 640 + 600], 0xFFFFFFu) << c.what;  // away from every draw
    }
}

TEST_F(ScreenTest, WaitingForZeroBlanksEndsInTheFirstBlank) {
    ASSERT_EQ(Start(true), 0);
    EXPECT_EQ(WaitVerticalBlanks(0), 0);
    BOOL blank = FALSE;
    GetDirectDrawObject()->GetVerticalBlankStatus(&blank);
    EXPECT_EQ(WaitVerticalBlanks(2), 0);
}

// Presents closer together than the least interval sleep in 1 ms steps.
TEST_F(ScreenTest, PacedWaitsSleepUntilTheLeastIntervalHasPassed) {
    ASSERT_EQ(Start(false, 640, 480, 32, 60, true), 0);
    ASSERT_GE(Screen.MinVBlankIntervalMs, 9);
    WaitVerticalBlankPaced();
    FakeTime::Sleeps.clear();
    PlatformClearDirectDrawCalls();
    WaitVerticalBlankPaced();
    ASSERT_FALSE(FakeTime::Sleeps.empty());
    for (DWORD slept : FakeTime::Sleeps) EXPECT_EQ(slept, 1u);
    EXPECT_LE(FakeTime::Sleeps.size(), static_cast<std::size_t>(Screen.MinVBlankIntervalMs) + 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"WaitForVerticalBlank 1"});
}

// The temporary primary (Vista-class systems; forced here): the front
// screen is a surface of its own that a 17 ms timer copies to the window.
TEST_F(ScreenTest, TemporaryPrimaryIsCopiedToTheWindowByItsTimer) {
    SetUseTempPrimary(1);
    ASSERT_EQ(Start(true, 640, 480, 32, 60, true), 0);
    ASSERT_NE(Screen.TempPrimarySurface, nullptr);
    EXPECT_EQ(GetFrontBufferSurface(), Screen.TempPrimarySurface);
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    EXPECT_EQ(PlatformTimerIntervalForTest(Window(), TEMP_PRIMARY_TIMER_ID), TEMP_PRIMARY_TIMER_MS);
    EXPECT_EQ(GetDrawTargetSurface(), Screen.TempPrimarySurface);

    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00336699;
    ASSERT_EQ(Screen.TempPrimarySurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    PlatformExpireTimersForTest();
    ProcessEngineMessages();
    std::vector<std::uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(PlatformReadWindowPicture(Window(), &rgb, &width, &height));
    EXPECT_EQ(rgb[0], 0x336699u);
    EXPECT_EQ(rgb[479 * 640 + 639], 0x336699u);
    // The timer runs again after each copy, until another target is chosen.
    EXPECT_EQ(PlatformTimerIntervalForTest(Window(), TEMP_PRIMARY_TIMER_ID), TEMP_PRIMARY_TIMER_MS);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    EXPECT_EQ(PlatformTimerIntervalForTest(Window(), TEMP_PRIMARY_TIMER_ID), 0u);
}

}  // namespace
